#pragma once
// Tables that older archives lack: after a restore they are taken from the template folder
// root + "Struct/Quotes/".
#include <string>
#include <vector>

// The tables a restore adds from the templates when the archive has neither.
const std::vector<std::string>& ExtraArchiveTables();  // "SubData2.DBF", "SubData2.MDX"

// True when the archive holds any of the listed names (letter case ignored). Shows "No
// archive file found. Please contact Kelvary software" and answers false when the archive
// is missing; the security-data and password messages when the root's passwords are missing
// or none opens the archive.
bool ArchiveHasFiles(const std::string& Archive, const std::string& Root, const std::vector<std::string>& List);
// When every listed file exists under root + "Struct/Quotes/", copies each over the file of
// the same relative name under root + "Quotes/"; when any is missing nothing is copied.
// Answers whether all templates were there.
bool EnsureExtraTables(const std::string& Root, const std::vector<std::string>& List);
// The same into Folder (with a trailing '/') in place of root + "Quotes/": a restore puts
// them into its staged folder before that becomes the live one. Raises when a copy fails.
bool CopyExtraTablesInto(const std::string& Root, const std::string& Folder, const std::vector<std::string>& List);
// True when any listed file exists under root + "Quotes/".
bool AnyListedFileInQuotes(const std::string& Root, const std::vector<std::string>& List);
