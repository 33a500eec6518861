# The client-quote, quote information, quote export and save-as forms with their frames,
# the marketing-report lookups and desktop shortcuts. The rules that need no widget (month
# arithmetic, date checks, marketing states, export choice, lookups file, shortcut files)
# build apart in quoteui_quoteforms_core and are tested without a display.
add_library(quoteui_quoteforms_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/rmLookupsU.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuoteFormsLogic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvyShell.cpp)
target_link_libraries(quoteui_quoteforms_core PUBLIC foundation_xml foundation_text platform)

tess_add_test(quoteui_quoteforms_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/QuoteFormsLogicTest.cpp
  LIBS quoteui_quoteforms_core)

add_library(quoteui_quoteforms STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Tsdtedit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frameQuoteInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frameQuoteList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frameMarketingInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fmQuoteInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fmQtSaveAs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FMCLIENTQUOTEINFO.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frameExportInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fmExportClientQuote.cpp)
set_target_properties(quoteui_quoteforms PROPERTIES AUTOMOC ON)
target_link_libraries(quoteui_quoteforms PUBLIC quoteui_quoteforms_core quoteui_clientforms quoteui_lists quoteui_app quotedb_records Qt6::Widgets)

tess_add_test(quoteui_quoteforms_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/QuoteFramesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/ClientQuoteFormsTest.cpp
  LIBS quoteui_quoteforms tess_form_driver tess_test_folder)
