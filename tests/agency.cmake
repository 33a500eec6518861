# The suite's one agency on a fresh account: the sample agency, each program's start-up on
# it, the messages of missing or damaged start-up files, the conversion without old data.
tess_add_test(agency_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AgencyTest.cpp
  LIBS appshell_app maintenance_tasks conversion_run reports_start reports_ui tess_test_folder)
add_dependencies(agency_tests ledrow-sample ledrow gostrel fenwark Dremmet Hollimer reports_query)
