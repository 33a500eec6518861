# The quote database under damage and misuse, driven through libDremmet.so by a host.
tess_add_test(DremmetDamageTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DremmetDamageTest.cpp
  LIBS quotedb ${CMAKE_DL_LIBS} tess_quote_fixture)
add_dependencies(DremmetDamageTest Dremmet)
