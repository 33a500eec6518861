#pragma once
// The quote folder definition: the optional file "qtfolder.def" in the main data folder
// says in which folder each line of business keeps its saved-quote tables. Without the
// file, or when it does not ask for separate folders, every line uses the main
// saved-quote folder.
//
// A relative value must stay inside the agency's data folders (the main data folder or the
// main saved-quote folder) once its macro is expanded; one that climbs out through ".." is
// refused with EQuotePathError. An absolute folder outside them (a line kept on another share)
// is used as given when the agency-file layer admits it (no link on the way, not writable by
// every account; AdmitAgencyFolder), else refused with the reason. Folders resolve on disk
// ignoring letter case.
#include <memory>
#include <string>

#include "platform/Exceptions.h"
#include "platform/IniFile.h"

class EQuotePathError : public Exception {
public:
    using Exception::Exception;
};

class TQuotePathDef {
public:
    static constexpr const char* DefinitionFileName = "qtfolder.def";

    // Opens "qtfolder.def" in MainDataPath when it exists there.
    TQuotePathDef(const std::string& MainDataPath, const std::string& QuoteMainPath);
    ~TQuotePathDef();
    TQuotePathDef(const TQuotePathDef&) = delete;
    TQuotePathDef& operator=(const TQuotePathDef&) = delete;

    bool DefinitionExists() const { return FIni != nullptr; }
    // The main saved-quote folder; the file's "Main Location"/"Loc" when it gives one.
    std::string MainQuotePath() const;
    // False without the file, else "Main Location"/"DistinctLobPaths".
    bool DistinctLobPaths() const;
    // The folder of a line of business's tables (TRateBookType code).
    std::string GetLobPath(int LOB) const;
    // The line's folder name when lines have folders of their own: the upper-cased rest
    // after the macro of a relative value, else the line's default name; empty otherwise.
    std::string GetLobFolderName(int LOB) const;

    const std::string& DataPath() const { return FDataPath; }
    // The key of a line in section "LOB Location"; empty for an unknown code.
    static std::string LobKeyName(int LOB);

private:
    std::string LobValue(int LOB) const;
    // The folder a value names, resolved on disk ignoring case and checked as above; Key
    // names the entry in errors.
    std::string ResolveFolder(const std::string& Value, const std::string& Key) const;

    std::string FDataPath;  // with trailing separator
    std::string FQuoteMainPath;
    std::unique_ptr<TIniFile> FIni;
};
