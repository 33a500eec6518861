#pragma once
// What an engine failure means to the person who meets it. The engine answers codes, not the
// system's reasons; the cause is read from the code and from the file and its folder as they
// are now, in words a user can act on, with what to do next.
#include <string>

// The cause of a failure with engine code Code on the table (or index, memo) file File, and
// what to do; "" when nothing more can be said than the code. Writing: the failed work wrote
// or created (a read-only disk or a full one is then the likely cause).
std::string EngineFailureCause(int Code, const std::string& File, bool Writing = false);

// The cause of a folder that could not be created: missing permission (naming the nearest
// existing folder above it), a read-only or full disk, or a file standing in its place.
std::string FolderCreationCause(const std::string& Folder);

// Message, followed by the cause when there is one: "<message>. <cause>".
std::string WithCause(const std::string& Message, const std::string& Cause);

// What a table's open found about its notes (the engine's d4memoConflict bits: another memo
// file in another case, Other, beside the one in use, MemoInUse; no row pointing to the notes
// MemoInUse holds), in words: which table lost its notes to which file, what is refused
// meanwhile, and how to get them back. "" for Kind 0.
std::string LostNotesText(int Kind, const std::string& Table, const std::string& MemoInUse, const std::string& Other);
