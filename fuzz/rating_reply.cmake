# Arbitrary bytes read as a company's rating reply. Build and run, for example:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTESS_FUZZ=ON -DTESS_SANITIZE=ON
#   cmake --build build-fuzz --target rating_reply_fuzz
#   fuzz/rating_reply_corpus.py CORPUS_DIR
#   build-fuzz/bin/rating_reply_fuzz CORPUS_DIR -max_len=20000 -timeout=10 -rss_limit_mb=2048
# rating_reply_corpus.py seeds the corpus with the test replies and small variants of them.
if(TARGET ratingmodel_acord AND TARGET foundation_xml)
  # The reply reader and the XML wrapper are instrumented for coverage; what else links
  # them (their tests) gets the coverage runtime too, so a full build still links.
  foreach(_lib ratingmodel_acord foundation_xml)
    target_compile_options(${_lib} PRIVATE -fsanitize=fuzzer-no-link)
    target_link_options(${_lib} INTERFACE -fsanitize=fuzzer-no-link)
  endforeach()
  add_executable(rating_reply_fuzz ${CMAKE_CURRENT_LIST_DIR}/rating_reply_fuzz.cpp)
  target_compile_options(rating_reply_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(rating_reply_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(rating_reply_fuzz PRIVATE ratingmodel_acord)
endif()
