# Backup archives: a 40 MB folder of dBASE tables zipped with AES-256 by the backup library
# and by 7z at the same compression level, in one run.
if(TARGET backup_hollimer AND TARGET engine)
  add_executable(backup_bench ${CMAKE_CURRENT_LIST_DIR}/BackupBench.cpp)
  target_link_libraries(backup_bench PRIVATE backup_hollimer engine benchmark::benchmark)
endif()
