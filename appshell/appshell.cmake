# The product's application object with its user preferences, application launchers,
# account identity, agency profile and company settings.
add_library(appshell_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Tsappusr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Aplaunch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KVapplch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvyAccts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Agncprof.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CompApp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Tsappinf.cpp)
target_link_libraries(appshell_app PUBLIC appshell_qdb ratingmodel_app appcore)

tess_add_test(appshell_settings_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SettingsTest.cpp
  LIBS appshell_app tess_shell_fixture tess_test_folder)

tess_add_test(appshell_startup_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/TsappinfTest.cpp
  LIBS appshell_app tess_shell_fixture tess_rating_fixture tess_quote_fixture tess_test_folder)
target_compile_definitions(appshell_startup_tests PRIVATE TESS_STANDIN_DIR="${CMAKE_BINARY_DIR}/standin/")
add_dependencies(appshell_startup_tests DremmetStandin_programs)

# The programs' run: the display check and the tally of reported failures for the exit status.
add_library(appshell_run STATIC ${CMAKE_CURRENT_LIST_DIR}/TsProgramRun.cpp)
target_link_libraries(appshell_run PUBLIC platform)
