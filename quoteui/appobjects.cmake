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
target_link_libraries(quoteui_app PUBLIC tables foundation_xml foundation_ui foundation_text platform Qt6::Core)

tess_add_test(quoteui_app_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/AppInfoTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/KvyappTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/IntgriniTest.cpp
          ${PROJECT_SOURCE_DIR}/quotedb/tests/QuoteFixture.cpp
          ${PROJECT_SOURCE_DIR}/platform/tests/TestFolder.cpp
  LIBS quoteui_app)
