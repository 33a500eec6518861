# The report writer program: report canvas, results window, printing, export, graph, main
# window, query builder, agency snapshot; and the sample agency maker.
add_library(reports_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ui/LdrGen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/ReportController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/fLdrOutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/fLdrOutput.h
  ${CMAKE_CURRENT_LIST_DIR}/ui/fLdrProgress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/fLdrProgress.h
  ${CMAKE_CURRENT_LIST_DIR}/ui/fGraph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/fGraph.h
  ${CMAKE_CURRENT_LIST_DIR}/ui/fLdrQuery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/fLdrQuery.h
  ${CMAKE_CURRENT_LIST_DIR}/ui/fReportMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/fReportMain.h
  ${CMAKE_CURRENT_LIST_DIR}/ui/fSnapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/fSnapshot.h)
set_target_properties(reports_ui PROPERTIES AUTOMOC ON)
target_link_libraries(reports_ui PUBLIC reports platform_qt Qt6::Widgets Qt6::PrintSupport Qt6::Charts)

# Where the report writer works: the shipped definitions, the suite's agency, the user's reports.
add_library(reports_start STATIC ${CMAKE_CURRENT_LIST_DIR}/ledrow/LedrowStart.cpp)
target_link_libraries(reports_start PUBLIC reports appcore platform)

tess_add_program(ledrow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ledrow/main.cpp
  LIBS reports_ui reports_start)
add_dependencies(ledrow reports_query)

add_library(reports_sample STATIC ${CMAKE_CURRENT_LIST_DIR}/ledrow/SampleAgency.cpp)
target_link_libraries(reports_sample PUBLIC quotedb_records ratingmodel tables platform)
tess_add_program(ledrow-sample
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ledrow/SampleMain.cpp
  LIBS reports_sample)
add_dependencies(ledrow-sample Dremmet)

tess_add_test(ledrow_ui_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/LedrowUiTest.cpp
  LIBS reports_ui quotedb_records tess_form_driver tess_report_fixture tess_quote_fixture)
add_dependencies(ledrow_ui_tests reports_query)

# The results page on a scaled desktop: its own binary, since the scale is set before the
# application starts.
tess_add_test(ledrow_scale_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/LedrowScaleTest.cpp
  LIBS reports_ui quotedb_records tess_form_driver tess_report_fixture tess_quote_fixture)
add_dependencies(ledrow_scale_tests reports_query)

# Links planted at every path a report's export into the agency folder touches.
tess_add_test(ledrow_link_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ExportLinkSweepTest.cpp
  LIBS reports_ui quotedb_records tess_form_driver tess_report_fixture tess_quote_fixture tess_killpoint
       tess_link_sweep)
add_dependencies(ledrow_link_tests reports_query)
