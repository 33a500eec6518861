#pragma once
// The engine's "is this file open" test for code that looks at table, memo and index files
// without opening them as tables (a backup deciding whether a file is in use).
//
// Every handle that opens such a file holds a shared lock on one byte of it; a handle that
// opens it alone holds that byte exclusively. The locks are open-file-description locks: they
// belong to the descriptor given and go when it is closed.

// Takes the file alone through Fd: true when no other handle, in this process or another,
// has it open. The lock stays with Fd until Fd is closed.
bool TryTakeTableFileAlone(int Fd);
// Marks Fd as one more open handle of the file, as opening the table does; false when
// another handle holds the file alone.
bool HoldTableFileOpen(int Fd);
