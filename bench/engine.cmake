# The dBASE engine: append, seek, scan, pack and reindex on 100,000-row tables.
if(TARGET engine)
  add_executable(engine_bench ${CMAKE_CURRENT_LIST_DIR}/EngineBench.cpp)
  target_link_libraries(engine_bench PRIVATE engine benchmark::benchmark)
endif()
