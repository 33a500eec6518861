#pragma once
// The exports of the library Dremmet, declared once for the library and every host that
// binds it (load libDremmet.so, look every name up). The list below gives each export's
// result, name and arguments in binding order; the declarations, the entry-point types, the
// name list and the binding table are all made from it, so caller and library cannot
// disagree.
//
// Conventions of every export:
// - Strings are UTF-8: const std::string& in, std::string* out.
// - Objects cross by pointer. The caller owns what it passes; the library fills or reads it
//   and never frees it. A loaded quote (qdbLoadQuote) or client (cdbLoadClient) that an
//   export returns belongs to the caller, who deletes it.
// - A line-of-business set travels as the 16-bit mask of TRateBookSet in a 32-bit argument
//   (TRateBookSet::ToArgument).
// - No exception leaves an export. A failure is shown as "Dremmet.DLL Error: <message>"
//   through the message service and the export returns false, 0, nullptr or nothing (a
//   string result keeps its previous value). qdbLoadQuote2 instead shows nothing and leaves
//   the message in the quote data object's LastException().
// - A refused qdbOpen or qdbOpenReadOnly is shown once: until qdbClose or an open that
//   works, a call that fails because the tables are not open (or whose own open is refused
//   the same way) gives its error result without another box; Dremmet.log has each one.
//   A false from qdbQuoteExists or a find is then no answer: qdbLoadQuote2 tells a missing
//   quote ("Quote not found in database on load.") from a table that cannot be read.
// - Everything but InitQDB and CleanupQDB acts on the saved-quote folder that the last
//   InitQDB made current; called without one, an export fails as above.
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/DynLib.h"
#include "platform/Export.h"

class TCustInfo;
class TQuoteInfo;
class TKvyRatingClient;
class TkvyQDBQuoteData;
class TGenericFilter;

// X(result, name, (arguments))
#define DREMMET_EXPORT_LIST(X)                                                                                 \
    /* Selects (and on first use opens) the saved-quote folder; DataPath is used when the                  */  \
    /* folder is first opened. LoadCount 1 also sets up the log.                                            */ \
    X(void, InitQDB, (const std::string& DataPath, const std::string& SavedQuotePath, int32_t LoadCount))      \
    /* Makes the prior folder current again; LoadCount 0 frees the folder's entry and flushes the log.     */  \
    X(void, CleanupQDB, (const std::string& SavedQuotePath, int32_t LoadCount))                                \
    X(void, qdbOpen, ())                                                                                       \
    X(void, qdbOpenReadOnly, ())                                                                               \
    X(void, qdbClose, ())                                                                                      \
    X(bool, qdbQuoteExists, (int32_t QuoteID))                                                                 \
    /* A new whole-quote object owned by the caller; nullptr on failure.                                    */ \
    X(TkvyQDBQuoteData*, qdbLoadQuote, (int32_t nQuoteID))                                                     \
    /* Loads into the caller's object; false and LastException() set on failure, no box.                    */ \
    X(bool, qdbLoadQuote2, (int32_t nQuoteID, TkvyQDBQuoteData * oQuoteData))                                  \
    /* Writes the keys the save assigns back into the object's summary and client.                          */ \
    X(void, qdbSaveQuote, (TkvyQDBQuoteData * oQuoteData))                                                     \
    X(void, qdbDeleteQuote, (int32_t nQuoteID))                                                                \
    /* Appends file names to Files (nBook -1: the quote set; 0-10: that line's set).                        */ \
    X(void, qdbSetFileList, (const std::string& sSourceLoc, std::vector<std::string>* Files, int32_t nBook))   \
    X(void, qdbCopyTo, (const std::string& Destination, uint32_t CopySet))                                     \
    X(void, qdbCopyFrom, (const std::string& Source, uint32_t CopySet))                                        \
    /* -1 for an empty quote table.                                                                         */ \
    X(int32_t, qdbGetFirstQuoteID, ())                                                                         \
    /* The raw (untrimmed) text of a field of the current quote row into *Result.                           */ \
    X(void, qdbReadFieldAsString, (std::string * Result, const std::string& sField))                           \
    X(void, qdbDeleteRow, ())                                                                                  \
    X(int32_t, qdbGetRecordCount, ())                                                                          \
    X(int32_t, qdbGetRecordNumber, ())                                                                         \
    X(void, qdbGotoRecord, (int32_t nRec))                                                                     \
    X(bool, qdbRowMarkedDeleted, ())                                                                           \
    X(bool, qdbEmpty, ())                                                                                      \
    X(void, qdbFirst, ())                                                                                      \
    X(void, qdbLast, ())                                                                                       \
    X(void, qdbNext, ())                                                                                       \
    X(void, qdbPrevious, ())                                                                                   \
    X(bool, qdbEOF, ())                                                                                        \
    X(bool, qdbFindQuote, (int32_t QuoteID))                                                                   \
    X(bool, qdbFindNext, (int32_t QuoteID))                                                                    \
    X(bool, qdbFindByParent, (int32_t ParentID))                                                               \
    X(bool, qdbFindNextByParent, (int32_t ParentID))                                                           \
    X(bool, qdbFindByClient, (int32_t ClientID))                                                               \
    X(bool, qdbFindNextClient, (int32_t ClientID))                                                             \
    /* Appends a new summary per live quote of the client; the caller owns them.                            */ \
    X(void, qdbGetClientQuotes, (int32_t ClientID, std::vector<std::unique_ptr<TQuoteInfo>> * Quotes))         \
    X(void, qdbLoadClientQuotes, (TKvyRatingClient * oClient))                                                 \
    X(void, qdbLoadClientOtherQuotes, (TKvyRatingClient * oClient, int32_t ThisQuote))                         \
    X(void, qdbGetCurrentQuoteInfo, (TQuoteInfo * oInfo))                                                      \
    X(void, qdbUpdateQuoteInfo, (TQuoteInfo * oInfo))                                                          \
    X(void, qdbGetQuoteClientInfo, (int32_t ClientID, TCustInfo * oInfo))                                      \
    X(void, qdbUpdateQuoteClientInfo, (TCustInfo * oInfo))                                                     \
    X(void, qdbPackAndReindex, (uint32_t CopySet))                                                             \
    X(void, qdbPurgeAllData, (uint32_t CopySet))                                                               \
    X(void, qdbFixTableCorruption, (uint32_t RBSet))                                                           \
    X(void, cdbOpen, ())                                                                                       \
    X(void, cdbOpenReadOnly, ())                                                                               \
    X(void, cdbClose, ())                                                                                      \
    X(bool, cdbClientExists, (int32_t ClientID))                                                               \
    /* A new client record owned by the caller: filled when the id is found, empty otherwise.               */ \
    X(TCustInfo*, cdbLoadClient, (int32_t ClientID))                                                           \
    X(void, cdbSaveNewClient, (TCustInfo * oItem))                                                             \
    X(void, cdbDeleteClient, (int32_t Key))                                                                    \
    X(void, cdbLoadCurrentClientInfo, (TCustInfo * oItem))                                                     \
    X(void, cdbUpdateClientInfo, (TCustInfo * oItem))                                                          \
    X(bool, cdbFind, (int32_t ClientID))                                                                       \
    /* Its argument is not used: the next row with the text of the last cdbFind.                            */ \
    X(bool, cdbFindNext, (int32_t Unused))                                                                     \
    X(int32_t, cdbGetRecordNumber, ())                                                                         \
    X(void, cdbGotoRecord, (int32_t nRecNumber))                                                               \
    X(bool, cdbEmpty, ())                                                                                      \
    X(void, cdbFirst, ())                                                                                      \
    X(void, cdbLast, ())                                                                                       \
    X(void, cdbNext, ())                                                                                       \
    X(bool, cdbNextBySelectFilter, (const TGenericFilter* oFilter))                                            \
    X(bool, cdbSetSelectFilter, (const TGenericFilter* oFilter))                                               \
    X(void, cdbClearSelectFilter, ())                                                                          \
    X(void, cdbPrevious, ())                                                                                   \
    X(bool, cdbEOF, ())                                                                                        \
    X(bool, cdbBOF, ())                                                                                        \
    X(int32_t, cdbRowCount, ())                                                                                \
    X(bool, cdbRowMarkedDeleted, ())                                                                           \
    X(void, cdbReadFieldAsString, (std::string * Result, const std::string& sField))                           \
    X(void, cdbDeleteRow, ())                                                                                  \
    X(void, cdbPackAndReindex, ())                                                                             \
    X(void, cdbPurgeAllData, ())                                                                               \
    X(void, qdbDeleteClientsNoQuotes, ())                                                                      \
    X(bool, qdbIsClientsNoQuotes, ())                                                                          \
    /* Bulk saves: the saves and deletes after it join one transaction, committed every MaxChanges    */       \
    /* of them or once MaxMs milliseconds passed (0 or less: 200 and 1000), each commit whole after   */       \
    /* a kill or a power cut. False when it could not begin (shown).                                  */       \
    X(bool, qdbBeginBatch, (int32_t MaxChanges, int32_t MaxMs))                                                \
    /* One save or delete of the batch done: *Committed tells whether it and every one before it    */         \
    /* are committed now (always when no batch is open). False when the commit failed (shown; the    */        \
    /* held ones are absent and the batch is over).                                                  */        \
    X(bool, qdbBatchDone, (bool* Committed))                                                                   \
    /* Commits what the batch holds and ends it; false when the commit failed (shown).                */       \
    X(bool, qdbEndBatch, ())

extern "C" {
#define DREMMET_DECLARE_EXPORT(Result, Name, Args) TESS_EXPORT Result TESS_STDCALL Name Args;
DREMMET_EXPORT_LIST(DREMMET_DECLARE_EXPORT)
#undef DREMMET_DECLARE_EXPORT
}  // extern "C"

// The entry-point types, one per export: TInitQDBProc, TqdbOpenProc, ...
#define DREMMET_DECLARE_PROC(Result, Name, Args) using T##Name##Proc = Result(TESS_STDCALL*) Args;
DREMMET_EXPORT_LIST(DREMMET_DECLARE_PROC)
#undef DREMMET_DECLARE_PROC

// The library's file name and the export names in binding order.
inline constexpr const char* kDremmetLibraryFile = "libDremmet.so";
#define DREMMET_EXPORT_NAME(Result, Name, Args) #Name,
inline constexpr const char* kDremmetExports[] = {DREMMET_EXPORT_LIST(DREMMET_EXPORT_NAME)};
#undef DREMMET_EXPORT_NAME
static_assert(std::size(kDremmetExports) == 76, "Dremmet has 76 exports");

// One entry point per export, named as the export; empty until bound.
struct TDremmetProcs {
#define DREMMET_PROC_FIELD(Result, Name, Args) T##Name##Proc Name = nullptr;
    DREMMET_EXPORT_LIST(DREMMET_PROC_FIELD)
#undef DREMMET_PROC_FIELD
};

// The binding table for TDynLib::Bind: every export into its field of Procs.
inline std::vector<TDynLibBinding> DremmetBindings(TDremmetProcs& Procs) {
    return {
#define DREMMET_BINDING(Result, Name, Args) TDynLibBinding{#Name, ProcTarget(Procs.Name)},
        DREMMET_EXPORT_LIST(DREMMET_BINDING)
#undef DREMMET_BINDING
    };
}
