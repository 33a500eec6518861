# Expressions and the production index (engine_index), with their tests.
# Included from engine/CMakeLists.txt.
# The byte-range locks every engine file uses, the index included.
add_library(engine_locks STATIC ${CMAKE_CURRENT_LIST_DIR}/Locks.cpp)

add_library(engine_index STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Expr.cpp ${CMAKE_CURRENT_LIST_DIR}/Keys.cpp ${CMAKE_CURRENT_LIST_DIR}/Mdx.cpp ${CMAKE_CURRENT_LIST_DIR}/MdxCommit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MdxTree.cpp ${CMAKE_CURRENT_LIST_DIR}/MdxImage.cpp ${CMAKE_CURRENT_LIST_DIR}/MdxCursor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MdxJournal.cpp ${CMAKE_CURRENT_LIST_DIR}/FileOpen.cpp)
target_link_libraries(engine_index PUBLIC engine_locks platform)

tess_add_test(engine_index_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ExprTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/MdxTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/MdxXBaseTest.cpp
  LIBS engine_index)
