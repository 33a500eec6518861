#pragma once
// Check and repair of the record count in the header of dBASE table files.
//
// The expected count is (file size - header length) / record length, whole numbers (the
// end-of-file byte is dropped). A header whose record length is 0 describes no valid
// table: it is reported as corrupt, and FixTableHeader refuses it with ECBDBError.
#include <cstdint>
#include <string>
#include <vector>

// Reads the header (sharing allowed). File errors raise ECBDBError.
bool TableHeaderCorrupt(const std::string& sFileName);
// Writes back a table that a stopped pack left part way, from the undo file beside it
// ("<table>.undo"), as the engine's next open of the table would. True when an undo file was
// there and is played back; false when there was none or it stays (a pack still at work, a
// table this account cannot write).
bool PutBackStoppedPack(const std::string& sFileName);
// True when the file holds whole rows past its count and every one of them is marked
// deleted: what an append leaves when its process dies before the count is written (the
// engine stores a row marked deleted until its first write). Nothing was committed there,
// and the next append drops those rows, so writers take the table as it is.
bool TableAppendInterrupted(const std::string& sFileName);
class TCBTable;
bool TableCorrupt(const TCBTable& Table);
// Writes the expected count at offset 4 when it differs, then rebuilds the table's
// production index, which may list rows the table no longer holds (or miss rows it now
// counts): a repaired table is whole. Only runs
// while no other handle has the table open (the engine's in-use lock is taken first);
// otherwise, or on a file error, raises ECBDBError and changes nothing.
void FixTableHeader(const std::string& sFileName);
// Every "*.dbf" file of the folder (extension in any case), in name order.
// Rebuilds every tag of the table's production index (none: nothing to do); the table is
// opened for itself alone. ECBDBError when it cannot be opened or the rebuild fails.
void RebuildTableIndex(const std::string& sFileName);
void FixTablesInFolder(const std::string& sFolder);
class TTagInfo;
// Creates the production index of a table that has lost its index file, with Tags, built
// from the table's rows. False (nothing done) when the index file exists, the table file
// does not or Tags is empty. ECBDBError when the table cannot be opened for itself alone or
// the index cannot be written.
bool RecreateMissingIndex(const std::string& sFileName, const std::vector<TTagInfo>& Tags);
// Rebuilds the index of the table when it no longer matches the rows (another program
// changed the table, or saved it and detached the index, which the open attaches again).
// Answers 1 when it was rebuilt, 0 when it matched. ECBDBError when it cannot be rebuilt,
// or when a tag of Tags is still missing afterwards (the table cannot be used).
int RebuildStaleIndex(const std::string& sFileName, const std::vector<TTagInfo>& Tags);
// Clears every memo pointer of the table that leads outside its memo file (the memo file
// was cut or replaced), so the rows read whole again; the index is kept in step. Answers
// how many pointers were cleared (0 for a table without memo fields). ECBDBError when the
// table cannot be opened for itself alone or a row cannot be written.
long ClearLostMemoPointers(const std::string& sFileName);
// The notes of the table another program left behind when it saved it (see LostNotesText),
// in words naming the table, its notes files and how to get the notes back; "" when its notes
// are where its rows point (or it has no memo fields). Opens the table read-only beside other
// programs; ECBDBError when it cannot be opened.
std::string LostNotes(const std::string& sFileName);
void FixTablesInFolders(const std::vector<std::string>& Folders);
