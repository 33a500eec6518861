# Arbitrary bytes opened as a backup archive: entry names, the name check, a password test
# and a full extraction. Build and run, for example:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTESS_FUZZ=ON -DTESS_SANITIZE=ON
#   cmake --build build-fuzz --target zip_archive_fuzz
#   LSAN_OPTIONS=suppressions=fuzz/zip_archive_fuzz.supp ZIP_FUZZ_SEEDS=corpus \
#     build-fuzz/bin/zip_archive_fuzz corpus -max_len=20000 -timeout=10
# ZIP_FUZZ_SEEDS=<folder> makes the target write a few valid archives there first; the
# suppressions file covers a leak inside libzip when it fails to open a damaged entry.
if(TARGET foundation_ui)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TESS_FUZZ_LIBZIP REQUIRED IMPORTED_TARGET libzip)
  pkg_check_modules(TESS_FUZZ_GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
  add_executable(zip_archive_fuzz ${CMAKE_CURRENT_LIST_DIR}/zip_archive_fuzz.cpp
                                  ${PROJECT_SOURCE_DIR}/backup/kvyZipArchive.cpp)
  target_compile_options(zip_archive_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(zip_archive_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(zip_archive_fuzz PRIVATE foundation_ui platform PkgConfig::TESS_FUZZ_LIBZIP
                                                 PkgConfig::TESS_FUZZ_GCRYPT)
endif()
