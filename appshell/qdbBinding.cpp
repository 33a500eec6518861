/*
 * Holds the one process-wide binding of the Dremmet library in a function-local static and counts
 * the access objects that use it. Each TQDBAccess or TClientDBAccess constructor calls Load, which
 * binds and initialises only when nothing is bound, and adds a user. Each destructor removes one,
 * and the removal that reaches zero calls Unload. Both classes' P() return the same Procs, so
 * every access object calls through one table.
 */
#include "appshell/qdbBinding.h"

namespace ProgramQdb {

namespace {

// The process-wide state of the binding.
struct TBinding {
    // The programs leave three exports unbound.
    TDremmetLibrary Library{{"qdbGetFirstQuoteID", "qdbDeleteClientsNoQuotes", "qdbIsClientsNoQuotes"}};
    std::string QuotePath;  // of the first bind, for the clean-up call
    int Users = 0;
};

TBinding& Binding() {
    static TBinding binding;
    return binding;
}

}  // namespace

bool Load(const std::string& DataPath, const std::string& QuotePath) {
    TBinding& b = Binding();
    // A bind that already holds keeps its first QuotePath; InitQDB is not called again.
    if (b.Library.Loaded()) return true;
    try {
        b.Library.Bind();
        // Stored before InitQDB so that Unload can clean up with it.
        b.QuotePath = QuotePath;
        b.Library.Entries().InitQDB(DataPath, QuotePath, 1);
        return true;
    } catch (const std::exception& e) {
        ShowPortalBox("qdbPortal: ", e.what());
        return b.Library.Loaded();
    }
}

void Unload() {
    TBinding& b = Binding();
    if (!b.Library.Loaded()) return;
    try {
        b.Library.Entries().CleanupQDB(b.QuotePath, 0);
    } catch (const std::exception& e) {
        ShowPortalBox("VASQUILPortal: ", e.what());
    }
    b.Library.Free();
    b.QuotePath.clear();
}

bool Loaded() { return Binding().Library.Loaded(); }

const TDremmetProcs& Procs() { return Binding().Library.Procs("The quote database library is not loaded."); }

int UserCount() { return Binding().Users; }

std::vector<std::string> BoundExports() { return Binding().Library.BoundExports(); }

namespace {

void AddUser(const std::string& DataPath, const std::string& QuotePath) {
    Load(DataPath, QuotePath);
    // The user is counted even when Load failed, so the matching RemoveUser keeps the count
    // balanced.
    ++Binding().Users;
}

void RemoveUser() {
    TBinding& b = Binding();
    // The guard keeps extra removals from going below zero; only the step from one to zero
    // unloads.
    if (b.Users > 0 && --b.Users == 0) Unload();
}

}  // namespace

// ---------------------------------------------------------------- TQDBAccess

TQDBAccess::TQDBAccess(const std::string& DataPath, const std::string& QuotePath) { AddUser(DataPath, QuotePath); }
TQDBAccess::~TQDBAccess() { RemoveUser(); }

const TDremmetProcs& TQDBAccess::P() const { return Procs(); }

// ---------------------------------------------------------------- TClientDBAccess

TClientDBAccess::TClientDBAccess(const std::string& DataPath, const std::string& QuotePath) {
    AddUser(DataPath, QuotePath);
}
TClientDBAccess::~TClientDBAccess() { RemoveUser(); }

const TDremmetProcs& TClientDBAccess::P() const { return Procs(); }

}  // namespace ProgramQdb
