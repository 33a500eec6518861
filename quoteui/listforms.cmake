# The item list forms, the list settings, the owner-drawn and sorted list views, the typed
# search and the small form controls. What needs no widget (column definitions and widths,
# cell order, row splitting, sort state, settings, typed search) builds apart in
# quoteui_lists_core and is tested without a display.
add_library(quoteui_lists_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/LoadListLogic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VasquilCommon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FormPlacement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TypeAheadSearch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PZLViewLogic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvyBlinkerLogic.cpp)
target_link_libraries(quoteui_lists_core PUBLIC foundation_text foundation_ui platform)

tess_add_test(quoteui_lists_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/LoadListLogicTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/VasquilCommonTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/TypeAheadSearchTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/PZLViewLogicTest.cpp
  LIBS quoteui_lists_core)

# The rows of the list forms as a table model and the one sorting view over it: Qt Core only,
# tested over a QCoreApplication without a display.
add_library(quoteui_lists_model STATIC ${CMAKE_CURRENT_LIST_DIR}/ItemListModel.cpp)
set_target_properties(quoteui_lists_model PROPERTIES AUTOMOC ON)
target_link_libraries(quoteui_lists_model PUBLIC quoteui_lists_core Qt6::Core)

tess_add_test(quoteui_lists_model_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ItemListModelTest.cpp
  LIBS quoteui_lists_model)

add_library(quoteui_lists STATIC
  ${CMAKE_CURRENT_LIST_DIR}/KvyForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FormPlacementQt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FmSelectFilterU.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fmConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ListViewSorted.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PZLView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Listtype.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrmCombo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KVCEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvyBlinkerU.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoadList.cpp)
set_target_properties(quoteui_lists PROPERTIES AUTOMOC ON)
target_link_libraries(quoteui_lists PUBLIC quoteui_lists_model quoteui_lists_core quoteui_app tables foundation_ui_qt Qt6::Widgets)

tess_add_test(quoteui_lists_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SelectFilterFormTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/ConfigFormTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/ListViewsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/FormControlsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/FormDriverTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/LoadListFormTest.cpp
  LIBS quoteui_lists tess_form_driver)
