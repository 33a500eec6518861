# The rated plan of a quote: profile, status, user endorsements, warnings and its real-time
# rating response.
add_library(ratingmodel_plan STATIC ${CMAKE_CURRENT_LIST_DIR}/Plan.cpp)
target_link_libraries(ratingmodel_plan PUBLIC ratingmodel ratingmodel_acord quotedb_records)

tess_add_test(ratingmodel_plan_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PlanTest.cpp
  LIBS ratingmodel_plan)
