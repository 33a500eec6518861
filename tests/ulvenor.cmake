# A host that loads libUlvenor.so from the bin folder and calls its one export.
tess_add_test(UlvenorHostTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UlvenorHostTest.cpp
  LIBS ${CMAKE_DL_LIBS})
add_dependencies(UlvenorHostTest Ulvenor)
