# The engine side by side with SQLite 3 on the suite's tables (bench/EnginePeerBench.cpp):
# opens, scans and seeks on the quote and client tables of sample agencies, and quote saves
# through the quote database. SQLite (Debian's libsqlite3-dev) is linked by this benchmark only.
if(TARGET engine AND TARGET quotedb)
  find_package(SQLite3 REQUIRED)
  add_executable(engine_peer_bench ${CMAKE_CURRENT_LIST_DIR}/EnginePeerBench.cpp)
  target_include_directories(engine_peer_bench PRIVATE ${PROJECT_SOURCE_DIR}/quotedb/tests)
  target_link_libraries(engine_peer_bench PRIVATE tess_quote_fixture quotedb tables engine SQLite::SQLite3)
endif()
