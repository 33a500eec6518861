#include "quotedb/qdbPath.h"

#include <vector>

#include "foundation/GenRoutines.h"
#include "platform/AgencyFiles.h"
#include "platform/Paths.h"

namespace {

const char* const SectionMain = "Main Location";
const char* const SectionLob = "LOB Location";

// The components of a path with "." dropped and ".." taking back the one before it
// (never above the root of an absolute path).
std::vector<std::string> LexicalComponents(const std::string& Path, bool& Absolute) {
    Absolute = !Path.empty() && Path[0] == '/';
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= Path.size()) {
        size_t next = Path.find('/', pos);
        if (next == std::string::npos) next = Path.size();
        std::string part = Path.substr(pos, next - pos);
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!Absolute)
                parts.push_back(part);
        } else {
            parts.push_back(part);
        }
        pos = next + 1;
    }
    return parts;
}

// The path with "." and ".." steps worked out; a trailing separator stays.
std::string LexicalPath(const std::string& Path) {
    bool absolute;
    auto parts = LexicalComponents(Path, absolute);
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) result += (i ? "/" : "") + parts[i];
    if (!parts.empty() && !Path.empty() && Path.back() == '/') result += '/';
    return result;
}

// True when Path lies at or below Root, comparing components ignoring case as the
// data folders are resolved.
bool LiesWithin(const std::string& Path, const std::string& Root) {
    if (Root.empty()) return false;
    bool pathAbs, rootAbs;
    auto p = LexicalComponents(Path, pathAbs);
    auto r = LexicalComponents(Root, rootAbs);
    if (pathAbs != rootAbs || p.size() < r.size()) return false;
    for (size_t i = 0; i < r.size(); ++i)
        if (r[i] == ".." || !SameText(p[i], r[i])) return false;
    return true;
}

}  // namespace

TQuotePathDef::TQuotePathDef(const std::string& MainDataPath, const std::string& QuoteMainPath)
    : FDataPath(NormalizePath(MainDataPath)), FQuoteMainPath(NormalizePath(QuoteMainPath)) {
    if (!FDataPath.empty()) FDataPath = IncludeTrailingPathDelimiter(FDataPath);
    // An empty data folder means the current folder (never the profile folder that a bare
    // INI name would stand for).
    std::string file = LocatePath((FDataPath.empty() ? std::string("./") : FDataPath) + DefinitionFileName);
    if (FileExists(file)) FIni = std::make_unique<TIniFile>(file);
}

TQuotePathDef::~TQuotePathDef() = default;

std::string TQuotePathDef::LobKeyName(int LOB) {
    static const char* const names[] = {"Homeowners",   "WorkersCompensation",
                                        "PersonalAuto", "Businessowners",
                                        "DwellingFire", "Artisans",
                                        "VBQuenby",     "Quenby",
                                        "None",         "CommercialUmbrella",
                                        "Umbrella"};
    if (LOB < 0 || LOB >= static_cast<int>(sizeof(names) / sizeof(names[0]))) return {};
    return names[LOB];
}

std::string TQuotePathDef::MainQuotePath() const {
    if (FIni) {
        std::string loc = FIni->ReadString(SectionMain, "Loc", "");
        if (!loc.empty()) return ResolveFolder(loc, "Loc");
    }
    return FQuoteMainPath;
}

bool TQuotePathDef::DistinctLobPaths() const { return FIni && FIni->ReadBool(SectionMain, "DistinctLobPaths", false); }

std::string TQuotePathDef::LobValue(int LOB) const {
    std::string key = LobKeyName(LOB);
    if (!FIni || key.empty()) return {};
    return FIni->ReadString(SectionLob, key, "");
}

std::string TQuotePathDef::GetLobPath(int LOB) const {
    if (!DistinctLobPaths()) return FQuoteMainPath;
    std::string value = LobValue(LOB);
    if (value.empty()) return FQuoteMainPath;
    return ResolveFolder(value, LobKeyName(LOB));
}

std::string TQuotePathDef::GetLobFolderName(int LOB) const {
    if (!DistinctLobPaths()) return {};
    std::string value = LobValue(LOB);
    if (HasRelativeMacro(value)) {
        ResolveFolder(value, LobKeyName(LOB));  // refuses a value that leads outside
        std::string name = RemoveCharsInSet(TextAfterRelativeMacro(value), TCharSet{'\\', '/'});
        if (name == "." || name == "..")
            throw EQuotePathError("The folder \"" + value + "\" that " + DefinitionFileName + " gives for " +
                                  LobKeyName(LOB) + " is not a folder name.");
        return name;
    }
    switch (LOB) {
        case 0:
            return "Home";
        case 2:
            return "PAuto";
        case 3:
            return "Bop";
        case 4:
            return "DFire";
        default:
            return {};
    }
}

std::string TQuotePathDef::ResolveFolder(const std::string& Value, const std::string& Key) const {
    std::string folder;
    if (HasRelativeMacro(Value)) {
        std::string base = FQuoteMainPath.empty() ? FQuoteMainPath : IncludeTrailingPathDelimiter(FQuoteMainPath);
        folder = ExpandRelativePath(NormalizePath(Value), base);
    } else {
        folder = NormalizePath(Value);
    }
    const bool inside = LiesWithin(folder, FDataPath) || LiesWithin(folder, FQuoteMainPath);
    // A relative value names a folder below the saved-quote folder; one that climbs out of the
    // data folders is a mistake, not another share.
    if (!inside && HasRelativeMacro(Value))
        throw EQuotePathError("The folder \"" + Value + "\" that " + DefinitionFileName + " gives for " + Key +
                              " lies outside the data folder " + FDataPath + ".");
    const std::string resolved = ResolveExistingPath(LexicalPath(folder));
    // Another folder (a share of its own, say) holds the agency's data as well: it is opened
    // under the same rules as the agency folder, or not at all.
    std::string why;
    if (!inside && !AdmitAgencyFolder(resolved, &why))
        throw EQuotePathError("The folder \"" + Value + "\" that " + DefinitionFileName + " in " + FDataPath +
                              " gives for " + Key + " cannot be used. " + why);
    return resolved;
}
