# Arbitrary bytes opened as a table with its memo file and production index. Build and
# run, for example:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTESS_FUZZ=ON -DTESS_SANITIZE=ON
#   cmake --build build-fuzz --target engine_fuzz
#   ENGINE_FUZZ_SEEDS=corpus build-fuzz/bin/engine_fuzz corpus -max_len=20000 -timeout=10
# ENGINE_FUZZ_SEEDS=<folder> makes the target write a few valid tables there first.
if(TARGET engine)
  # Instrument the engine for coverage; whatever else links it (its tests) gets the
  # coverage runtime too, so a full build of this folder still links.
  target_compile_options(engine PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(engine INTERFACE -fsanitize=fuzzer-no-link)
  if(TARGET engine_index)
    target_compile_options(engine_index PRIVATE -fsanitize=fuzzer-no-link)
    target_link_options(engine_index INTERFACE -fsanitize=fuzzer-no-link)
  endif()
  add_executable(engine_fuzz ${CMAKE_CURRENT_LIST_DIR}/engine_fuzz.cpp)
  target_compile_options(engine_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(engine_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(engine_fuzz PRIVATE engine)
endif()
