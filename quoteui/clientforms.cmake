# The client list and the client information form with their frames and the state picker.
# What needs no widget (the edit-mask language and its Qt translation, the number checks,
# the required-field table, typed states) builds apart in quoteui_clientforms_core.
add_library(quoteui_clientforms_core STATIC ${CMAKE_CURRENT_LIST_DIR}/ClientFormsLogic.cpp)
target_link_libraries(quoteui_clientforms_core PUBLIC foundation_text)

tess_add_test(quoteui_clientforms_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ClientFormsLogicTest.cpp
  LIBS quoteui_clientforms_core)

add_library(quoteui_clientforms STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ClientControls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClientFrame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Selstate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frameClientBasic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frameClientAddress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fmClientInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fmClientList.cpp)
set_target_properties(quoteui_clientforms PROPERTIES AUTOMOC ON)
target_link_libraries(quoteui_clientforms PUBLIC quoteui_clientforms_core quoteui_lists foundation_text_qt Qt6::Widgets)

# The forms offscreen; the client list over the build's own libDremmet.so and a fixture
# folder, its table read back with python3-dbfread.
tess_add_test(quoteui_clientforms_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ClientControlsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/ClientInfoFormTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/ClientListFormTest.cpp
  LIBS quoteui_clientforms tess_form_driver tess_quote_fixture tess_test_folder)
add_dependencies(quoteui_clientforms_tests Dremmet)
