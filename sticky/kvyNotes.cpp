/*
 * Holds a note's reset and copy, the base store whose operations all fail, and the texts of a
 * note's change time. Clear puts a note back to the unsaved state, with key -1. Assign copies
 * every field of another note, one for one. Each base store operation passes its own name to
 * Abstract, which throws, so only an implementation that overrides the operation can serve it.
 * NoteShortDateTime and NoteLongDateTime both build their time part with the local twelve-hour
 * helper.
 */
#include "sticky/kvyNotes.h"

#include <cstdio>

// Key -1 is what the store's SaveNote treats as a note never written (key 0 or below gets a new
// key), and FModified becomes the time of the reset rather than 0.
void TStickyNote::Clear() {
    FKey = -1;
    FKeyData = nullptr;
    FNoteID = 0;
    FUIReference = nullptr;
    FNotes.clear();
    FOwnerID = 0;
    FFolderID = 0;
    FModified = Now();
    FModifiedBy.clear();
    FCurrentModifier.clear();
    FNoteColor = -1;
    FAutoShow = false;
    FLinkID = -1;
    FLinkDescription.clear();
    FCargo = nullptr;
}

// Pointer fields (key data, window, cargo) are copied as they are, so after Assign both notes
// refer to the same window and cargo; assigning a note to itself returns at once.
void TStickyNote::Assign(const TStickyNote& Source) {
    if (&Source == this) return;
    FKey = Source.FKey;
    FKeyData = Source.FKeyData;
    FNoteID = Source.FNoteID;
    FUIReference = Source.FUIReference;
    FNotes = Source.FNotes;
    FOwnerID = Source.FOwnerID;
    FFolderID = Source.FFolderID;
    FModified = Source.FModified;
    FModifiedBy = Source.FModifiedBy;
    FCurrentModifier = Source.FCurrentModifier;
    FNoteColor = Source.FNoteColor;
    FAutoShow = Source.FAutoShow;
    FLinkID = Source.FLinkID;
    FLinkDescription = Source.FLinkDescription;
    FCargo = Source.FCargo;
}

// The text reads, for example, "Abstract error: TkvyNotes.LoadAll is not implemented"; being
// noreturn, it lets the bool operations below end without a return.
void TkvyNotes::Abstract(const char* Operation) const {
    throw EkvyNotesError(std::string("Abstract error: TkvyNotes.") + Operation + " is not implemented");
}

bool TkvyNotes::SaveNote(TStickyNote&) { Abstract("SaveNote"); }
bool TkvyNotes::LoadNote(int32_t, TStickyNote&) { Abstract("LoadNote"); }
void TkvyNotes::DeleteNote(int32_t) { Abstract("DeleteNote"); }
bool TkvyNotes::NotesExistForOwnerID(int32_t) { Abstract("NotesExistForOwnerID"); }
bool TkvyNotes::NotesExistForLinkID(int32_t) { Abstract("NotesExistForLinkID"); }
void TkvyNotes::LoadAll(TStickyNoteList&) { Abstract("LoadAll"); }
void TkvyNotes::LoadOwnerIDNotes(int32_t, TStickyNoteList&) { Abstract("LoadOwnerIDNotes"); }
void TkvyNotes::LoadLinkIDNotes(int32_t, TStickyNoteList&) { Abstract("LoadLinkIDNotes"); }
void TkvyNotes::ClearLinkID(int32_t) { Abstract("ClearLinkID"); }

namespace {

// "h:nn AM" / "h:nn:ss PM", the twelve-hour clock of the note texts.
std::string TwelveHourTime(TDateTime Value, bool WithSeconds) {
    int h = 0, mi = 0, s = 0, ms = 0;
    DecodeTime(Value, h, mi, s, ms);
    // Hour 0 gives 12 AM, 12 gives 12 PM, 17 gives 5 PM; minutes and seconds are padded to two
    // digits, the hour is not.
    const int h12 = h % 12 == 0 ? 12 : h % 12;
    char buf[32];
    if (WithSeconds)
        std::snprintf(buf, sizeof buf, "%d%c%02d%c%02d %s", h12, FormatSettings().TimeSeparator, mi,
                      FormatSettings().TimeSeparator, s, h < 12 ? "AM" : "PM");
    else
        std::snprintf(buf, sizeof buf, "%d%c%02d %s", h12, FormatSettings().TimeSeparator, mi, h < 12 ? "AM" : "PM");
    return buf;
}

}  // namespace

std::string NoteShortDateTime(TDateTime Value) {
    // Date in the short date format, one blank, then the time without seconds, e.g. "5:07 PM".
    return FormatDateTime(FormatSettings().ShortDateFormat, Value) + " " + TwelveHourTime(Value, false);
}

std::string NoteLongDateTime(TDateTime Value) {
    // Weekday name ("dddd"), the short date, then the time with seconds, each separated by one
    // blank.
    return FormatDateTime("dddd", Value) + " " + FormatDateTime(FormatSettings().ShortDateFormat, Value) + " " +
           TwelveHourTime(Value, true);
}
