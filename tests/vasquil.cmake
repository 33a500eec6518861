# A host that loads libVasquil.so and libDremmet.so from the bin folder, binds all of their
# exports and works a saved-quote folder through Vasquil's forms offscreen; the tables it
# leaves are read by python3-dbfread.
if(TARGET Vasquil AND TARGET tess_form_driver)
  tess_add_test(VasquilHostTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/VasquilHostTest.cpp
            ${PROJECT_SOURCE_DIR}/quotedb/tests/QuoteFixture.cpp
            ${PROJECT_SOURCE_DIR}/platform/tests/TestFolder.cpp
    LIBS quotedb tess_form_driver ${CMAKE_DL_LIBS})
  add_dependencies(VasquilHostTest Vasquil Dremmet)
endif()
