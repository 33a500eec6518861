# Backups and restores beside a program that keeps the quote tables open and saves
# (libDremmet.so in a child process).
tess_add_test(WorkWhileSavingTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkWhileSavingTest.cpp
  LIBS backup_hollimer ${CMAKE_DL_LIBS} tess_quote_fixture)
add_dependencies(WorkWhileSavingTest Dremmet)
