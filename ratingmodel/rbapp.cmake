# The rate-book application object: the application base with the agency's rate books.
add_library(ratingmodel_app STATIC ${CMAKE_CURRENT_LIST_DIR}/RBApp.cpp)
target_link_libraries(ratingmodel_app PUBLIC ratingmodel appcore quotedb_records)

tess_add_test(ratingmodel_app_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/RBAppTest.cpp
  LIBS ratingmodel_app tess_rating_fixture tess_test_folder)
