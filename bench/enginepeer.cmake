# The engine side by side with SQLite 3 on the same work (bench/EnginePeerBench.cpp);
# SQLite (Debian's libsqlite3-dev) is linked by this benchmark only.
if(TARGET engine)
  find_package(SQLite3 REQUIRED)
  add_executable(engine_peer_bench ${CMAKE_CURRENT_LIST_DIR}/EnginePeerBench.cpp)
  target_link_libraries(engine_peer_bench PRIVATE engine SQLite::SQLite3)
endif()
