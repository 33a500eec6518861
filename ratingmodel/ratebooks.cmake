# Rate-book definitions, rating plans and their tables, cities, counties, favourites,
# protection classes, territories, companies, the rate-book set and the rating value lists.
set(_ratebooks_units RatingTables RBDef IntegerList PlanInfo RPlanDBI kvyValuesObj Insobjs Ratebook Rtbooks)

set(_ratebooks_sources)
foreach(_unit ${_ratebooks_units})
  list(APPEND _ratebooks_sources ${CMAKE_CURRENT_LIST_DIR}/${_unit}.cpp)
endforeach()
set(_ratebooks_tests)
foreach(_unit RatingTables RBDef PlanInfo RPlanDBI kvyValuesObj Insobjs Ratebook Rtbooks)
  list(APPEND _ratebooks_tests ${CMAKE_CURRENT_LIST_DIR}/tests/${_unit}Test.cpp)
endforeach()

add_library(ratingmodel STATIC ${_ratebooks_sources})
target_link_libraries(ratingmodel PUBLIC tables quotedb_records foundation_text foundation_xml platform)

tess_add_test(ratingmodel_tests
  SOURCES ${_ratebooks_tests}
  LIBS ratingmodel tess_rating_fixture)
