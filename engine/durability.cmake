# Durability of the engine's files: crash points of appends, create, memo compress and
# reindex. Included from engine/CMakeLists.txt.
tess_add_test(engine_crash_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/CrashTest.cpp LIBS engine)
