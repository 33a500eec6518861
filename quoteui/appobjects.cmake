# Application objects (folders, preferences, log, cursor stack, the application base with
# its agency contacts and integrations), the per-folder binding of Dremmet and the quote and
# client access objects over it.
find_package(Qt6 REQUIRED COMPONENTS Core)

add_library(quoteui_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Cursrlst.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppDBObjs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Kvyapp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Intgrini.cpp)
target_link_libraries(quoteui_app PUBLIC tables quotedb_records foundation_xml foundation_ui foundation_text platform Qt6::Core)

tess_add_test(quoteui_app_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/AppInfoTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/KvyappTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/IntgriniTest.cpp
  LIBS quoteui_app tess_quote_fixture tess_test_folder)

# The per-folder binding of Dremmet and the access objects over it.
target_sources(quoteui_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DremmetPortal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qdbAccess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ObjSelectFilterU.cpp)

# Stand-ins for libDremmet.so that record how they are used: one with all of the exports,
# one that lacks cdbPurgeAllData, and one with only the 70 exports the programs bind. Each
# lands in its own folder (build/standin/<variant>/) under its real name.
foreach(_variant full missing programs)
  add_library(DremmetStandin_${_variant} SHARED ${CMAKE_CURRENT_LIST_DIR}/tests/DremmetStandin.cpp)
  target_compile_options(DremmetStandin_${_variant} PRIVATE -Wno-unused-parameter)
  target_compile_definitions(DremmetStandin_${_variant} PRIVATE STANDIN_VARIANT="${_variant}")
  set_target_properties(DremmetStandin_${_variant} PROPERTIES
    OUTPUT_NAME Dremmet
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standin/${_variant})
endforeach()
target_compile_definitions(DremmetStandin_missing PRIVATE cdbPurgeAllData=StandinDropped_cdbPurgeAllData)
target_compile_definitions(DremmetStandin_programs PRIVATE
  qdbGetFirstQuoteID=StandinDropped_qdbGetFirstQuoteID
  qdbDeleteClientsNoQuotes=StandinDropped_qdbDeleteClientsNoQuotes
  qdbIsClientsNoQuotes=StandinDropped_qdbIsClientsNoQuotes)

tess_add_test(quoteui_portal_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/DremmetPortalTest.cpp
  LIBS quoteui_app tess_test_folder)
target_compile_definitions(quoteui_portal_tests PRIVATE
  TESS_STANDIN_FULL_DIR="${CMAKE_BINARY_DIR}/standin/full/"
  TESS_STANDIN_MISSING_DIR="${CMAKE_BINARY_DIR}/standin/missing/")
add_dependencies(quoteui_portal_tests DremmetStandin_full DremmetStandin_missing)

# The access objects against the real library of the build.
tess_add_test(quoteui_qdbaccess_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/qdbAccessTest.cpp
  LIBS quoteui_app tess_quote_fixture tess_test_folder)
add_dependencies(quoteui_qdbaccess_tests Dremmet)
