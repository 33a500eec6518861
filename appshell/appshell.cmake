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
target_link_libraries(appshell_app PUBLIC appshell_qdb ratingmodel_app quoteui_app)

tess_add_test(appshell_settings_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SettingsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/ShellFixture.cpp
          ${PROJECT_SOURCE_DIR}/platform/tests/TestFolder.cpp
  LIBS appshell_app)
