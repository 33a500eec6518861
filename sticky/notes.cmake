# The sticky notes: the note store over "Notes.dbf", the note window with its printout and
# RTF output, and the notes manager (a static library that libSticky.so builds on).
add_library(sticky STATIC
  ${CMAKE_CURRENT_LIST_DIR}/kvyNotes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvyNotesCBDB.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RtfWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Printgen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fmStickyNote.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StickyNoteUI.cpp)
set_target_properties(sticky PROPERTIES AUTOMOC ON)
target_link_libraries(sticky PUBLIC tables foundation_text foundation_ui platform platform_qt Qt6::Widgets Qt6::PrintSupport)

tess_add_test(sticky_store_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kvyNotesCBDBTest.cpp
  LIBS sticky)
tess_add_test(sticky_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/fmStickyNoteTest.cpp
  LIBS sticky Qt6::Test)
tess_add_test(sticky_manager_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/StickyNoteUITest.cpp
  LIBS sticky Qt6::Test)
