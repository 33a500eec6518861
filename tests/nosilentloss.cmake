# A refused write reaches the host of libDremmet.so as the export's error box.
tess_add_test(DremmetNoLossTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DremmetNoLossTest.cpp
  LIBS quotedb ${CMAKE_DL_LIBS} tess_quote_fixture)
add_dependencies(DremmetNoLossTest Dremmet)
