# The quote database under damage and misuse, driven through libDremmet.so by a host.
tess_add_test(DremmetDamageTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DremmetDamageTest.cpp
          ${PROJECT_SOURCE_DIR}/quotedb/tests/QuoteFixture.cpp
  LIBS quotedb ${CMAKE_DL_LIBS})
add_dependencies(DremmetDamageTest Dremmet)
