# The quote browser with its date range and typed confirmation dialogs. The filter, the
# named date ranges, the texts and the client search need no widget: they build apart in
# quoteui_loadquote_core and are tested without a display.
add_library(quoteui_loadquote_core STATIC ${CMAKE_CURRENT_LIST_DIR}/LoadQuoteLogic.cpp)
target_link_libraries(quoteui_loadquote_core PUBLIC quotedb_records foundation_text)

tess_add_test(quoteui_loadquote_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/LoadQuoteLogicTest.cpp
  LIBS quoteui_loadquote_core)

add_library(quoteui_loadquote STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fmDateRange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fmTypeConfirmU.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoadQuote.cpp)
set_target_properties(quoteui_loadquote PROPERTIES AUTOMOC ON)
target_link_libraries(quoteui_loadquote PUBLIC quoteui_loadquote_core quoteui_quoteforms quoteui_clientforms quoteui_lists quoteui_app Qt6::Widgets)

# The browser offscreen over the build's own libDremmet.so and a fixture folder.
tess_add_test(quoteui_loadquote_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/LoadQuoteFormTest.cpp
  LIBS quoteui_loadquote tess_form_driver tess_quote_fixture tess_test_folder)
add_dependencies(quoteui_loadquote_tests Dremmet)
