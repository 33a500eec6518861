#include "tables/TableLease.h"

#include <exception>

#include "platform/DebugCheck.h"
#include "platform/Paths.h"

TTableLease::TTableLease(TCBDatabase& DB, const std::string& Name, const std::string& Path, TTableAccess Access)
    : FDB(&DB), FTable(nullptr), FAlias(0) {
    TCBTable* t = DB.AddTable(Name, Path, false, FAlias);
    try {
        t->Open(Access);
    } catch (...) {
        try {
            DB.RemoveTable(FAlias);
        } catch (...) {}  // the table never opened: there is nothing a close could lose
        throw;
    }
    FTable = t;
    TESS_DEBUG_CHECK(DB.GetTableHolder(FAlias) && DB.GetTableHolder(FAlias)->Table() == FTable);
}

TTableLease::TTableLease(TCBDatabase& DB, const std::string& File, TTableAccess Access)
    : TTableLease(DB, ExtractFileName(File), ExtractFilePath(File), Access) {}

TTableLease::TTableLease(TCBDatabase& DB, TCBTable& Table) : FDB(&DB), FTable(&Table), FAlias(Table.Alias()) {
    // Only a table the database holds can be given back to it.
    TESS_DEBUG_CHECK(DB.GetTableHolder(FAlias) && DB.GetTableHolder(FAlias)->Table() == FTable);
}

TTableLease TTableLease::Adopt(TCBDatabase& DB, TCBTable& Table) { return TTableLease(DB, Table); }

TTableLease::TTableLease(TTableLease&& Other) noexcept : FDB(Other.FDB), FTable(Other.FTable), FAlias(Other.FAlias) {
    Other.FTable = nullptr;
}

TTableLease::~TTableLease() {
    try {
        Close();
    } catch (...) {}
}

void TTableLease::Close() {
    if (!FTable) return;
    TCBTable* t = FTable;
    FTable = nullptr;
    std::exception_ptr closeFailure;
    try {
        t->Close();
    } catch (...) {
        closeFailure = std::current_exception();
    }
    FDB->RemoveTable(FAlias);
    // The table went back: nothing of it stays registered behind the lease.
    TESS_DEBUG_CHECK(!FDB->GetTableHolder(FAlias));
    if (closeFailure) std::rethrow_exception(closeFailure);
}
