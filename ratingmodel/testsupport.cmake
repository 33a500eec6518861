# The agency rating tables the rating-model, program and conversion tests build on.
add_library(tess_rating_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/tests/RatingFixture.cpp)
target_link_libraries(tess_rating_fixture PUBLIC ratingmodel tables foundation_text)
