#pragma once
// The engine's result codes: conditions are 0 or positive, errors negative. Every unit of the
// engine answers with these, so the file readers need not include the whole interface.

// Conditions (positive)
constexpr int r4success = 0;
constexpr int r4found = 1;
constexpr int r4after = 2;
constexpr int r4eof = 3;
constexpr int r4bof = 4;
constexpr int r4entry = 5;
constexpr int r4descending = 10;
constexpr int r4unique = 20;
constexpr int r4uniqueContinue = 25;
constexpr int r4locked = 50;
constexpr int r4noCreate = 60;
constexpr int r4noOpen = 70;
// What an open found about the production index (d4indexRepair): rows that a writer
// left without keys when it died were given their keys, or the tags were rebuilt.
constexpr int r4indexCaughtUp = 80;
constexpr int r4indexRebuilt = 81;
// The production index does not cover the table as it is now: another program changed
// the table without its index (rows added or cut away, a later date on the table than on
// the index, the last row missing from a tag). Nothing was repaired; the caller rebuilds
// the index under the table lock or reports the damage.
constexpr int r4indexStale = 82;
// What an open found about the notes of a memo table (d4memoConflict), bits: another memo
// file whose name differs only in case stands beside the one in use (another program wrote
// it when it saved the table); no row points to a note while the memo file in use holds
// notes (a program that saved the table left them behind).
constexpr int r4memoOtherFile = 1;
constexpr int r4memoUnpointed = 2;

// Errors (negative)
constexpr int e4close = -10;
constexpr int e4create = -20;
constexpr int e4open = -60;
constexpr int e4notFile =
    -65;  // a link, pipe, device or folder stands where a table, memo, index or journal is expected
constexpr int e4read = -70;
constexpr int e4remove = -80;
constexpr int e4rename = -90;
constexpr int e4write = -100;
constexpr int e4data = -200;  // not a valid table file (bad header, truncated)
constexpr int e4fieldName = -210;
constexpr int e4fieldType = -220;
constexpr int e4fieldLen = -230;
constexpr int e4value = -240;  // a value does not fit its field (numeric overflow, bad number)
constexpr int e4index = -300;  // broken or unreadable index file
// A seek landed on a row that no longer carries the key sought, or a seek that missed or a
// walk in tag order that reached the tag's end found rows another program added without keys.
constexpr int e4indexStale = -310;
constexpr int e4indexMissing = -320;  // the table names a production index that is not there
constexpr int e4tagName = -330;
constexpr int e4unique = -340;  // a write would duplicate the key of a unique tag
constexpr int e4memo = -350;    // broken memo file or memo pointer
// A note written to a table with two memo files that differ only in case (one the other
// programs read, one this engine reads), or a memo compress that would drop the notes no
// row points to any more (d4memoConflict): refused, nothing written.
constexpr int e4memoConflict = -360;
constexpr int e4expr = -400;      // expression does not parse or evaluate
constexpr int e4lock = -500;      // a lock could not be taken (after all attempts)
constexpr int e4readOnly = -600;  // write through a read-only handle
constexpr int e4access = -610;    // file already open in a mode that excludes this one
constexpr int e4limit = -700;     // create past the engine's limits
constexpr int e4parm = -900;      // bad argument or call in a wrong state
constexpr int e4memory = -920;
