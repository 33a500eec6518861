#pragma once
// Test support for the report writer: a temporary agency (quote folder made by the quote
// fixture builder, agency contacts and companies in the data folder, the marketing lookup
// file under the program folder), rows written by field name, and reports over it with a
// fixed clock.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quotedb/tests/QuoteFixture.h"
#include "reports/LdrPickLists.h"
#include "reports/LedrowObjs.h"
#include "tests/TempFolder.h"

using TFieldValues = std::vector<std::pair<std::string, std::string>>;

class TReportFixture {
public:
    // QueryPath: the definitions to use (the shipped query folder by default).
    explicit TReportFixture(const std::string& QueryPath = ShippedQueryPath(),
                            const TQuoteFixtureOptions& Options = {});
    ~TReportFixture();

    static std::string ShippedQueryPath();

    // Appends a row to a quote table (file name as the catalog spells it, ".dbf" optional).
    // Values by field name: character text, numbers as decimal text, dates as CCYYMMDD,
    // logicals "T" or "F". Answers the row's record number.
    int Add(const std::string& Table, const TFieldValues& Values);
    // Marks a row deleted.
    void Delete(const std::string& Table, int RecordNumber);
    // Agency contacts (Users.dbf) and companies (Company.dbf) of the data folder.
    void AddContact(int Key, const std::string& First, const std::string& Last);
    void AddCompany(const std::string& ID, const std::string& Name);
    // Closes the tables written so far, so reports see every row.
    void Done();

    // A report with its definitions loaded and the clock at Today.
    std::unique_ptr<TLdrReport> NewReport();
    static TLdrField* FieldOf(TLdrReport& Report, const std::string& Table, const std::string& Field,
                              const std::string& SubName = "");
    // An item on a field of a report.
    static TLdrQueryItem* AddItem(TLdrReport& Report, const std::string& Table, const std::string& Field, int Condition,
                                  const std::vector<std::string>& Params, const std::string& SubName = "");

    TQuoteFixture Quotes;
    TTestTempFolder AppDir{"ldrapp"};
    TLdrFolders Folders;
    TDateTime Today;  // 03/15/2026
    std::unique_ptr<TCBDatabase> ReportDB;
    std::unique_ptr<TLdrPickListManager> PickLists;

private:
    TCBTable* Writer(const std::string& Folder, const std::string& Table);
    std::map<std::string, TCBTable*> FWriters;
};

// Result rows as their texts.
std::vector<std::string> RowTexts(const TLdrReport& Report);
