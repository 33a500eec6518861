# Message boxes, cursor, shell start, version strings and the general helpers; the control
# helpers on Qt widgets build apart (foundation_ui_qt) so that code without forms stays free of Qt.
add_library(foundation_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/WinUIGen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KVY_General.cpp)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TESS_GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
target_link_libraries(foundation_ui PUBLIC platform PRIVATE PkgConfig::TESS_GCRYPT)

add_library(foundation_ui_qt STATIC ${CMAKE_CURRENT_LIST_DIR}/WinUIGenQt.cpp)
target_link_libraries(foundation_ui_qt PUBLIC foundation_ui Qt6::Widgets)

tess_add_test(foundation_ui_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/WinUIGenTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/KVY_GeneralTest.cpp
  LIBS foundation_ui tess_test_folder)
tess_add_test(foundation_ui_qt_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/WinUIGenQtTest.cpp
  LIBS foundation_ui_qt)
