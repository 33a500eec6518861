# The form-test driver every form test links: finds the active modal window and its controls
# by name, clicks and types through the event loop, reads message boxes, and fails a test
# after a watchdog time instead of hanging.
add_library(tess_form_driver STATIC ${CMAKE_CURRENT_LIST_DIR}/support/FormDriver.cpp)
target_include_directories(tess_form_driver PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tess_form_driver PUBLIC Qt6::Widgets Qt6::Test platform_qt GTest::gtest)
