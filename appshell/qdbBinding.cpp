#include "appshell/qdbBinding.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "foundation/WinUIGen.h"
#include "platform/FixedFolders.h"

namespace ProgramQdb {

namespace {

// The process-wide state of the binding.
struct TBinding {
    TDynLib Library;
    TDremmetProcs Entries;
    std::string QuotePath;  // of the first bind, for the clean-up call
    int Users = 0;
};

TBinding& Binding() {
    static TBinding binding;
    return binding;
}

// The exports the programs leave unbound.
bool Unbound(const char* Name) {
    for (const char* n : {"qdbGetFirstQuoteID", "qdbDeleteClientsNoQuotes", "qdbIsClientsNoQuotes"})
        if (std::strcmp(n, Name) == 0) return true;
    return false;
}

std::vector<TDynLibBinding> ProgramBindings(TDremmetProcs& Procs) {
    std::vector<TDynLibBinding> all = DremmetBindings(Procs);
    all.erase(std::remove_if(all.begin(), all.end(), [](const TDynLibBinding& b) { return Unbound(b.name); }),
              all.end());
    return all;
}

void ShowBox(const char* Prefix, const std::string& Message) {
    try {
        ShowErrorMessage(Prefix + Message);
    } catch (...) {}
}

}  // namespace

bool Load(const std::string& DataPath, const std::string& QuotePath) {
    TBinding& b = Binding();
    if (b.Library.IsLoaded()) return true;
    try {
        const std::string file = ProgramFolder() + kDremmetLibraryFile;
        if (!b.Library.Load(file)) throw Exception("Unable to load " + file);
        TDremmetProcs procs;
        std::string missing;
        if (!b.Library.Bind(ProgramBindings(procs), &missing)) {
            b.Library.Free();
            throw Exception("Routine not valid. - " + missing);
        }
        // Records the library makes may outlive the binding: its code stays mapped.
        ::dlopen(b.Library.FilePath().c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        b.Entries = procs;
        b.QuotePath = QuotePath;
        b.Entries.InitQDB(DataPath, QuotePath, 1);
        return true;
    } catch (const std::exception& e) {
        ShowBox("qdbPortal: ", e.what());
        return b.Library.IsLoaded();
    }
}

void Unload() {
    TBinding& b = Binding();
    if (!b.Library.IsLoaded()) return;
    try {
        b.Entries.CleanupQDB(b.QuotePath, 0);
    } catch (const std::exception& e) {
        ShowBox("VASQUILPortal: ", e.what());
    }
    b.Entries = TDremmetProcs{};
    b.Library.Free();
    b.QuotePath.clear();
}

bool Loaded() { return Binding().Library.IsLoaded(); }

const TDremmetProcs& Procs() {
    TBinding& b = Binding();
    if (!b.Library.IsLoaded()) {
        const std::string message = "The quote database library is not loaded.";
        ShowBox("qdbPortal: ", message);
        throw EQdbPortalError(message);
    }
    return b.Entries;
}

int UserCount() { return Binding().Users; }

std::vector<std::string> BoundExports() {
    TDremmetProcs procs;
    std::vector<std::string> names;
    for (const TDynLibBinding& b : ProgramBindings(procs)) names.emplace_back(b.name);
    return names;
}

namespace {

void AddUser(const std::string& DataPath, const std::string& QuotePath) {
    Load(DataPath, QuotePath);
    ++Binding().Users;
}

void RemoveUser() {
    TBinding& b = Binding();
    if (b.Users > 0 && --b.Users == 0) Unload();
}

}  // namespace

// ---------------------------------------------------------------- TQDBAccess

TQDBAccess::TQDBAccess(const std::string& DataPath, const std::string& QuotePath) { AddUser(DataPath, QuotePath); }
TQDBAccess::~TQDBAccess() { RemoveUser(); }

void TQDBAccess::Close() { Procs().qdbClose(); }

bool TQDBAccess::SaveQuote(TkvyQDBQuoteData* oQuoteData) {
    const TDremmetProcs& p = Procs();
    p.qdbSaveQuote(oQuoteData);
    // The export shows its own failures and returns nothing: the quote must be there.
    const int32_t id = oQuoteData ? oQuoteData->QuoteInformation().QuoteID() : 0;
    return id > 0 && p.qdbQuoteExists(id);
}

bool TQDBAccess::DeleteQuote(int32_t nQuoteID) {
    const TDremmetProcs& p = Procs();
    p.qdbDeleteQuote(nQuoteID);
    return !p.qdbQuoteExists(nQuoteID);
}

bool TQDBAccess::FindQuote(int32_t nQuoteID) { return Procs().qdbFindQuote(nQuoteID); }
void TQDBAccess::PackAndReindex(TRateBookSet CopySet) { Procs().qdbPackAndReindex(CopySet.ToArgument()); }

// ---------------------------------------------------------------- TClientDBAccess

TClientDBAccess::TClientDBAccess(const std::string& DataPath, const std::string& QuotePath) {
    AddUser(DataPath, QuotePath);
}
TClientDBAccess::~TClientDBAccess() { RemoveUser(); }

const TDremmetProcs& TClientDBAccess::P() const { return Procs(); }

}  // namespace ProgramQdb
