# Text, date, name and path helpers, sorted lists and key items, application objects.
# The one helper that fills a combo box builds apart (foundation_text_qt) so that code
# without forms stays free of Qt.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TESS_PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)

add_library(foundation_text STATIC
  ${CMAKE_CURRENT_LIST_DIR}/GenRoutines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sortlist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppObjs.cpp)
target_link_libraries(foundation_text PUBLIC platform PRIVATE PkgConfig::TESS_PCRE2)

tess_add_test(foundation_text_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/GenRoutinesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/SortlistTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/AppObjsTest.cpp
  LIBS foundation_text)

add_library(foundation_text_qt STATIC ${CMAKE_CURRENT_LIST_DIR}/GenRoutinesQt.cpp)
target_link_libraries(foundation_text_qt PUBLIC foundation_text Qt6::Widgets)
tess_add_test(foundation_text_qt_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/GenRoutinesQtTest.cpp
  LIBS foundation_text_qt)
