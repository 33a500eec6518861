#pragma once
// The copies of replaced data that live restores keep: the folders root + "Quotes_old",
// "Quotes_old_2", "Quotes_old_3" ... (each a whole quote folder) and the safety archives
// "Safety_<mmddyyyy>_<hhnnss>[_<n>].zip" a safety backup makes when today's archive name is
// taken. Nothing removes them on its own, so every restore adds one of each; the restore's
// closing message says what they hold together, and the maintenance program removes all but
// the newest of each kind when the user asks it to.
//
// Which is newest: a kept folder's number (a restore always takes one above the highest
// present, NextKeptFolderName) and a safety archive's date and time in its name. Only the data
// folder and the backup folders of its maintenance settings that lie inside it are searched;
// only real folders and regular files with exactly these names count (a link never does), and
// removal goes through the agency-file layer, which never follows a link.
#include <cstdint>
#include <string>
#include <vector>

class TTSMaint_Prefs;

inline constexpr const char* kKeptFolderStem = "Quotes_old";
// The caption of the maintenance program's tick box that removes the older copies.
inline constexpr const char* kRemoveKeptCopiesCaption = "Remove Older Restore Copies";
// The journal of a live restore's folder swap in the data folder; while it is there a killed
// restore may still need its kept folder.
inline constexpr const char* kRestoreJournalName = "Restore.jnl";

struct TKeptCopy {
    std::string Path;  // full name (a folder without a trailing '/')
    std::string Name;
    bool Folder = false;
    int64_t Bytes = 0;
    std::string Order;  // sorts oldest first within its kind
};

struct TKeptCopies {
    std::vector<TKeptCopy> Folders;   // oldest first
    std::vector<TKeptCopy> Archives;  // oldest first
    size_t Count() const { return Folders.size() + Archives.size(); }
    int64_t Bytes() const;
    // Every copy but the newest folder and the newest archive.
    TKeptCopies Older() const;
};

// 1 for "Quotes_old", n for "Quotes_old_<n>" (n from 2, no leading zero), 0 for any other name;
// letter case ignored.
int KeptFolderNumber(const std::string& Name);
// The order of a safety archive's name "Safety_<mmddyyyy>_<hhnnss>[_<n>].zip" (a text that
// sorts by date, time, then n); "" for any other name.
std::string SafetyArchiveOrder(const std::string& Name);
// The name a live restore gives the folder it keeps: "Quotes_old" when Root holds no kept
// folder, else the number one above the highest present (NextNumberedCopyName), so the
// highest number is always the newest, whatever was removed in between.
std::string NextKeptFolderName(const std::string& Root);

// The folders searched for safety archives: the data folder, the rolling and the user backup
// folders of its settings, and Extra (the folder a restore just used), each only when it lies
// inside the data folder; no folder twice.
std::vector<std::string> SafetyArchiveFolders(const TTSMaint_Prefs& Prefs, const std::string& Extra = "");

// The kept folders of Root (sized without following a link) and the safety archives of
// ArchiveFolders. A missing archive folder holds none; one that cannot be listed (a link stands
// there, say) adds its reason to *Notes and is skipped. False, with *Error, when Root cannot be
// listed.
bool FindKeptRestoreCopies(const std::string& Root, const std::vector<std::string>& ArchiveFolders, TKeptCopies* Copies,
                           std::vector<std::string>* Notes, std::string* Error);

// Room in words, locale-free: "350.2 MB", "1.4 GB" (units of 1024), "under 0.1 MB".
std::string FormatRoom(int64_t Bytes);
// "2 kept folders (Quotes_old, Quotes_old_2) and 1 safety archive (Safety_12162026_083000.zip)".
std::string DescribeKeptCopies(const TKeptCopies& Copies);
// The restore's closing sentence on what the data folder now holds; "" when it holds none.
std::string KeptCopiesSentence(const TKeptCopies& Copies);

// Removes every copy of Copies through the agency-file layer (a link inside a folder goes as a
// link, its target untouched). The names removed go to *Removed; each failure, naming the copy
// and why, to *Failures. True when every copy went.
bool RemoveKeptCopies(const TKeptCopies& Copies, std::vector<std::string>* Removed, std::vector<std::string>* Failures);
