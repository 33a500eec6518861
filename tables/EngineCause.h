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
