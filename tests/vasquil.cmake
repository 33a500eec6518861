# A host that loads libVasquil.so and libDremmet.so from the bin folder, binds all of their
# exports and works a saved-quote folder through Vasquil's forms offscreen; the tables it
# leaves are read by python3-dbfread.
tess_add_test(VasquilHostTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/VasquilHostTest.cpp
  LIBS quotedb tess_form_driver ${CMAKE_DL_LIBS} tess_quote_fixture tess_test_folder)
add_dependencies(VasquilHostTest Vasquil Dremmet)
