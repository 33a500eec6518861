# The library Sticky: its 15 exports (declared in StickyExports.h) over the notes manager.
# A host test checks the library exports exactly those.
set(_sticky_exports
    kvyStickyStart kvyStickyStop kvySetStickyEventCallbacks kvyStickyNewNote kvyStickyNewLinkedNote
    kvyStickyViewNote kvyStickyDeleteNote kvyStickyShowLinkedStickyNotes kvyStickyCloseLinkedStickyNotes
    kvyStickySetNoteLinkID kvyStickySetLinkDesc kvyStickyGetLinkedCount kvyStickyGetLinkedNoteIDByIndex
    kvyStickyPopulate kvyStickyPopulateNoteByID)

tess_add_shared_library(Sticky
  EXPORTS ${_sticky_exports}
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StickyNoteInterface.cpp
  LIBS sticky appcore)
