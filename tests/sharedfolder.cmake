# Every file the suite creates in a fresh agency folder, under a umask that shares with the
# group: its mode and its group.
tess_add_test(SharedFolderModesTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SharedFolderModesTest.cpp
  LIBS backup_restructure quoteui_quoteforms_core quotedb)
