# A refused write reaches the host of libDremmet.so as the export's error box.
tess_add_test(DremmetNoLossTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DremmetNoLossTest.cpp
          ${PROJECT_SOURCE_DIR}/quotedb/tests/QuoteFixture.cpp
  LIBS quotedb ${CMAKE_DL_LIBS})
add_dependencies(DremmetNoLossTest Dremmet)
