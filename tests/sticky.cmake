# A host that creates its QApplication, loads libSticky.so from the bin folder, binds its 15
# exports and works notes through them: the table it leaves is read by python3-dbfread.
tess_add_test(StickyHostTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StickyHostTest.cpp
  LIBS tables Qt6::Widgets Qt6::Test ${CMAKE_DL_LIBS})
add_dependencies(StickyHostTest Sticky)
