#pragma once
// The objects through which the quote-database forms reach Dremmet: TQDBAccess for the
// quote table, TClientDBAccess for the client table (also a row source for the list forms).
// Each binds Dremmet for its saved-quote folder when it is made (LoadDremmet) and releases it
// when it goes (UnloadDremmet); each operation calls the export of the same name with "qdb"
// or "cdb" in front. A call while the folder's library is not bound raises EQdbPortalError.
// The caller owns every object it passes; objects handed back belong to the caller.
//
// The operations themselves live in TDremmetQuotes and TDremmetClientRows, over whatever
// binding a subclass names: the programs' access classes (appshell/qdbBinding.h) are the
// same operations over their process-wide binding.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "quotedb/Custlob.h"
#include "quotedb/RateBookType.h"
#include "quotedb/Tsstruct.h"
#include "quotedb/qdbItemDef.h"
#include "appinfo/DremmetPortal.h"
#include "tables/kvyAbstractDS.h"

// A failed add, update or delete of the client row source. Its message has been shown to
// the user in a box before it was raised.
class EClientDBAccessError : public Exception {
public:
    using Exception::Exception;
};

// A question about the quote table that could not be answered: the table could not be read
// (an open that was refused, a damaged index). Its message says why; the library has
// reported the failure already (a box, or its log when it repeats one shown before).
class EQuoteDBUnanswered : public Exception {
public:
    using Exception::Exception;
};

// The quote table of a bound Dremmet.
class TDremmetQuotes {
public:
    TDremmetQuotes() = default;
    virtual ~TDremmetQuotes() = default;
    TDremmetQuotes(const TDremmetQuotes&) = delete;
    TDremmetQuotes& operator=(const TDremmetQuotes&) = delete;

    void Open();
    void OpenReadOnly();
    void Close();
    // Whether a live row of the quote is there; EQuoteDBUnanswered when the table cannot tell
    // (the export answers false for a failure too, which must never read as "no").
    bool QuoteExists(int32_t QuoteID);
    // Whether the quote table answers at all: after a failure the exports give their error
    // results, and an empty table and a table that cannot be read both give no rows. Two header
    // reads: the emptiness export answers false on a failure, the count export 0, which no table
    // that can be read answers together.
    bool QuoteTableAnswers();
    std::unique_ptr<TkvyQDBQuoteData> LoadQuote(int32_t nQuoteID);  // nullptr when it failed
    bool LoadQuote2(int32_t nQuoteID, TkvyQDBQuoteData* oQuoteData);
    int32_t GetFirstQuoteID();
    // True when the quote is in the table afterwards under the id the save gave it.
    bool SaveQuote(TkvyQDBQuoteData* oQuoteData);
    // True when no live row of the quote is left.
    bool DeleteQuote(int32_t nQuoteID);
    void DeleteClientsNoQuotes();
    bool IsClientsNoQuotes();
    // Bulk saves (qdbBeginBatch, qdbBatchDone, qdbEndBatch): the saves between BeginBatch and
    // EndBatch join one transaction, committed every MaxChanges saves or MaxMs milliseconds
    // (0: the library's own), so a save is durable only once BatchDone or EndBatch reports a
    // commit. BatchDone: 1 committed now, 0 held, -1 the commit failed (shown; held saves absent).
    bool BeginBatch(int32_t MaxChanges = 0, int32_t MaxMs = 0);
    int BatchDone();
    bool EndBatch();
    void SetFileList(const std::string& sSourceLoc, std::vector<std::string>* Files, int32_t nBook);
    void CopyTo(const std::string& Destination, TRateBookSet CopySet);
    void CopyFrom(const std::string& Source, TRateBookSet CopySet);
    std::string ReadFieldAsString(const std::string& sField);
    void DeleteRow();
    int32_t GetRecordCount();
    int32_t GetRecordNumber();
    void GotoRecord(int32_t nRec);
    bool RowMarkedDeleted();
    bool Empty();
    void First();
    void Last();
    void Next();
    void Previous();
    bool Eof();
    bool FindQuote(int32_t QuoteID);
    bool FindNext(int32_t QuoteID);
    bool FindByParent(int32_t ParentID);
    bool FindNextByParent(int32_t ParentID);
    bool FindByClient(int32_t ClientID);
    bool FindNextClient(int32_t ClientID);
    void GetClientQuotes(int32_t ClientID, std::vector<std::unique_ptr<TQuoteInfo>>* Quotes);
    // Adds a summary of each of the client's quotes to its quote list (in quote-id order).
    // Any failure is raised again as "Error loading quotes --%s-- for clientID = %d".
    void LoadClientQuotes(TKvyRatingClient* oClient);
    void LoadClientOtherQuotes(TKvyRatingClient* oClient, int32_t ThisQuote);
    void GetCurrentQuoteInfo(TQuoteInfo* oInfo);
    void UpdateQuoteInfo(TQuoteInfo* oInfo);
    void GetQuoteClientInfo(int32_t ClientID, TCustInfo* oInfo);
    void UpdateQuoteClientInfo(TCustInfo* oInfo);
    void PackAndReindex(TRateBookSet CopySet);
    void PurgeAllData(TRateBookSet CopySet);
    void FixTableCorruption(TRateBookSet RBSet);

protected:
    // The bound entry points (raises when nothing is bound).
    virtual const TDremmetProcs& P() const = 0;
};

class TQDBAccess : public TDremmetQuotes {
public:
    TQDBAccess(const std::string& sDataPath, const std::string& sSavedQuotePath);
    ~TQDBAccess() override;

    const std::string& Path() const { return FPath; }
    // The binding of the folder, looked up on every call; nullptr when there is none.
    TQdbDllManagerItem* QdbDllManagerItem() const;

protected:
    const TDremmetProcs& P() const override;

    std::string FPath;
};

// The client table of a bound Dremmet as a row source.
class TDremmetClientRows : public TkvyAbstractDataSource {
public:
    // ---- row source
    bool IsOpen() override { return FOpen; }
    void Open() override;
    void OpenReadOnly() override;
    void Close() override;
    void First() override;
    void Last() override;
    void Next() override;
    void ClearSelectFilter() override;
    bool SetSelectFilter(const TGenericFilter& oFilter) override;
    bool NextBySelectFilter(const TGenericFilter& oFilter) override;
    void Previous() override;
    bool Eof() override;
    bool Bof() override;
    void DeleteRow() override;
    // Saves the client as a new one. A failure is shown as
    // "Error on TClientDBAccess.Add - (%s)" and raised as EClientDBAccessError.
    void Add(TKeyItem* oData) override;
    // Writes the client back (the search values are not used); failures as for Add.
    void Update(TKeyItem* oData, const TkvySearchValues& SearchValues) override;
    // Deletes the client whose id is the first search value; failures as for Add.
    void Delete(const TkvySearchValues& SearchValues) override;
    int32_t RowCount() override;
    bool RowMarkedDeleted() override;
    // A new TKvyRatingClient.
    std::unique_ptr<TKeyItem> CreateRowItemObject() override;
    // Fills the client from the current row; a failure is shown as
    // "Error on TClientDBAccess.LoadCurrentDBRow - (%s)" and the caller goes on.
    void LoadCurrentDBRow(TKeyItem* oItem) override;
    // Not offered by the client table's exports: each raises Exception.
    void Pack() override;
    void AppendRow() override;
    bool FindQuery(const TkvySearchValues& SearchValues) override;
    int32_t GetNewKey(const std::string& sKeyFieldName, const std::string& sKeyIndex) override;
    TkvyValue ReadField(const std::string& sFieldName) override;
    void WriteField(const std::string& sFieldName, const TkvyValue& vData) override;
    void* PerformAction(int nAction, void* oDefine) override;

    std::unique_ptr<TCustInfo> LoadClient(int32_t ClientID);

protected:
    // The bound entry points (raises when nothing is bound).
    virtual const TDremmetProcs& P() const = 0;
    // A live (not deleted) row of the client exists; leaves the table on it.
    bool LiveClientExists(int32_t ClientID);
    [[noreturn]] void Fail(const char* Operation, const std::string& Message);

    bool FOpen = false;
};

class TClientDBAccess : public TDremmetClientRows {
public:
    TClientDBAccess(const std::string& sDataPath, const std::string& sSavedQuotePath);
    ~TClientDBAccess() override;

    const std::string& Path() const { return FPath; }
    TQdbDllManagerItem* QdbDllManagerItem() const;

    // ---- client exports
    bool ClientExists(int32_t ClientID);
    void SaveNewClient(TCustInfo* oClient);
    void DeleteClient(int32_t ClientID);
    void LoadCurrentClientInfo(TCustInfo* oClient);
    void UpdateClientInfo(TCustInfo* oClient);
    bool Find(int32_t ClientID);
    bool FindNext(int32_t ClientID);
    int32_t GetRecordNumber();
    void GotoRecord(int32_t nRec);
    bool Empty();
    std::string ReadFieldAsString(const std::string& sField);
    void PackAndReindex();
    void PurgeAllData();

protected:
    const TDremmetProcs& P() const override;

    std::string FPath;
};
