# Expressions and the production index (engine_index), with their tests.
# Included from engine/CMakeLists.txt.
set(_engine_index_sources ${CMAKE_CURRENT_LIST_DIR}/Expr.cpp)
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/Mdx.cpp)
  list(APPEND _engine_index_sources ${CMAKE_CURRENT_LIST_DIR}/Mdx.cpp)
endif()
add_library(engine_index STATIC ${_engine_index_sources})

set(_engine_index_tests)
foreach(_t ExprTest MdxTest MdxXBaseTest)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/${_t}.cpp)
    list(APPEND _engine_index_tests ${CMAKE_CURRENT_LIST_DIR}/tests/${_t}.cpp)
  endif()
endforeach()
if(_engine_index_tests)
  tess_add_test(engine_index_tests SOURCES ${_engine_index_tests} LIBS engine_index)
endif()
