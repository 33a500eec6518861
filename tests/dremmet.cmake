# A host that loads libDremmet.so from the bin folder, binds its 73 exports and drives a
# saved-quote folder through them (also from two processes at once).
tess_add_test(DremmetHostTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DremmetHostTest.cpp
  LIBS quotedb ${CMAKE_DL_LIBS} tess_quote_fixture)
add_dependencies(DremmetHostTest Dremmet)

# A Qt program that loads libDremmet.so: its errors are boxes on the host's screen.
tess_add_test(DremmetQtHostTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DremmetQtHostTest.cpp
  LIBS quotedb tess_form_driver tess_quote_fixture ${CMAKE_DL_LIBS})
add_dependencies(DremmetQtHostTest Dremmet)

# A host that closes each library and then frees what it made: the libraries stay loaded.
tess_add_test(LibraryUnloadTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LibraryUnloadTest.cpp
  LIBS quotedb ${CMAKE_DL_LIBS} tess_quote_fixture)
add_dependencies(LibraryUnloadTest Dremmet Vasquil Sticky Hollimer Ulvenor)
