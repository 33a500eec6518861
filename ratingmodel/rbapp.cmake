# The rate-book application object: the application base with the agency's rate books.
add_library(ratingmodel_app STATIC ${CMAKE_CURRENT_LIST_DIR}/RBApp.cpp)
target_link_libraries(ratingmodel_app PUBLIC ratingmodel quoteui_app quotedb_records)

tess_add_test(ratingmodel_app_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/RBAppTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/RatingFixture.cpp
  LIBS ratingmodel_app)
target_link_libraries(ratingmodel_app_tests PRIVATE tess_test_folder)
