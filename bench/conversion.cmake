# The conversion program over 10,000 generated customers of the old auto program.
if(TARGET fenwark)
  add_executable(conversion_bench ${CMAKE_CURRENT_LIST_DIR}/ConversionBench.cpp)
  target_link_libraries(conversion_bench PRIVATE tess_conversion_tree)
  target_compile_definitions(conversion_bench PRIVATE TESS_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                             TESS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(conversion_bench PRIVATE appshell_app benchmark::benchmark GTest::gtest)
  add_dependencies(conversion_bench fenwark Dremmet)
endif()
