# A host that loads libDremmet.so from the bin folder, binds its 73 exports and drives a
# saved-quote folder through them (also from two processes at once).
tess_add_test(DremmetHostTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DremmetHostTest.cpp
  LIBS quotedb ${CMAKE_DL_LIBS} tess_quote_fixture)
add_dependencies(DremmetHostTest Dremmet)
