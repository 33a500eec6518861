# The engine side by side with SQLite 3 on the same work (bench/EnginePeerBench.cpp);
# SQLite (Debian's libsqlite3-dev) is linked by this benchmark only. The table layer (tables/)
# gives the row of seeks through TCBTable.
if(TARGET engine AND TARGET tables)
  find_package(SQLite3 REQUIRED)
  add_executable(engine_peer_bench ${CMAKE_CURRENT_LIST_DIR}/EnginePeerBench.cpp)
  target_link_libraries(engine_peer_bench PRIVATE engine tables SQLite::SQLite3)
endif()
