#pragma once
// The programs' binding of the quote database library Dremmet, a lifetime over the one
// binding of appinfo/DremmetPortal.h: one library handle for the whole process, bound when the first quote-access or client-access object is made and freed
// when the last one goes. The first bind calls InitQDB(DataPath, QuotePath, 1); the last
// user's departure calls CleanupQDB(QuotePath, 0) with the folder of that first bind. A
// program works on one saved-quote folder: a later access object on another folder reaches
// the folder of the first bind, since Dremmet's exports act on its current folder.
//
// A bind is all or nothing: when the library cannot be loaded or lacks an export the
// failure is shown as "qdbPortal: <reason>", nothing stays loaded (the next access object
// tries again), and every call through an access object raises EQdbPortalError (shown to
// the user as "qdbPortal: <reason>" when raised) instead of reaching an empty entry point.
#include <cstdint>
#include <memory>
#include <string>

#include "quotedb/Custlob.h"
#include "quotedb/DremmetExports.h"
#include "quotedb/RateBookType.h"
#include "quotedb/Tsstruct.h"
#include "quotedb/qdbItemDef.h"
#include "appinfo/DremmetPortal.h"
#include "appinfo/qdbAccess.h"
#include "tables/kvyAbstractDS.h"

namespace ProgramQdb {

// Binds the library unless it is bound: loads "libDremmet.so" from the running program's
// folder, binds its exports and calls InitQDB(DataPath, QuotePath, 1). Failures are shown as
// "qdbPortal: %s"; false when nothing is bound afterwards.
bool Load(const std::string& DataPath, const std::string& QuotePath);
// When bound: CleanupQDB(the first bind's QuotePath, 0), then the handle is freed and every
// entry point cleared. Failures are shown as "VASQUILPortal: %s".
void Unload();
bool Loaded();
// The bound entry points; EQdbPortalError while nothing is bound.
const TDremmetProcs& Procs();
// Access objects alive in the process.
int UserCount();
// The names bound, in binding order (every export but qdbGetFirstQuoteID,
// qdbDeleteClientsNoQuotes and qdbIsClientsNoQuotes).
std::vector<std::string> BoundExports();

// The quote table: the close, save, delete, find and pack operations of the forms' quote
// access, over this binding. Creating one binds the library (Load) and counts a user;
// destroying the last user unbinds it.
class TQDBAccess : protected ::TDremmetQuotes {
public:
    TQDBAccess(const std::string& DataPath, const std::string& QuotePath);
    ~TQDBAccess() override;

    using TDremmetQuotes::Close;
    // True when the quote is in the table afterwards under the id the save gave it.
    using TDremmetQuotes::SaveQuote;
    // True when no live row of the quote is left.
    using TDremmetQuotes::DeleteQuote;
    using TDremmetQuotes::FindQuote;
    // Bulk saves through one transaction, committed in batches (the conversion's load).
    using TDremmetQuotes::BatchDone;
    using TDremmetQuotes::BeginBatch;
    using TDremmetQuotes::EndBatch;
    // The maintenance program's packing of the quote tables of the lines in the set.
    using TDremmetQuotes::PackAndReindex;

protected:
    const TDremmetProcs& P() const override;
};

// The client table as a row source, sharing the user count of the quote access. Add, update
// and delete show a failure as "Error on TClientDBAccess.Add - (%s)" (and so on) and raise it
// as EClientDBAccessError; the slots the client exports do not offer raise Exception.
class TClientDBAccess : public ::TDremmetClientRows {
public:
    TClientDBAccess(const std::string& DataPath, const std::string& QuotePath);
    ~TClientDBAccess() override;

protected:
    const TDremmetProcs& P() const override;
};

}  // namespace ProgramQdb
