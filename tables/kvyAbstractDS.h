#pragma once
// The abstract row source that forms and access objects program against, and its
// implementation over a table of the table layer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/GenRoutines.h"
#include "foundation/Sortlist.h"
#include "tables/Cbdb.h"

// A date value (days since 12/30/1899) in a TkvyValue, kept apart from plain numbers.
struct TkvyDate {
    TDateTime Value = 0;
    bool operator==(const TkvyDate&) const = default;
};

// The values that cross ReadField/WriteField and the search values of FindQuery.
// monostate stands for "no value".
using TkvyValue = std::variant<std::monostate, int32_t, double, bool, std::string, TkvyDate>;
using TkvySearchValues = std::vector<TkvyValue>;

// Conversions of a value for writing; text that is no number or date raises EConvertError.
std::string ValueAsText(const TkvyValue& V);
int32_t ValueAsInteger(const TkvyValue& V);
double ValueAsFloat(const TkvyValue& V);
bool ValueAsBoolean(const TkvyValue& V);
TDateTime ValueAsDate(const TkvyValue& V);

// A selection: a tag and a seek text (empty: no seek).
class TGenericFilter {
public:
    virtual ~TGenericFilter() = default;

    const std::string& DBIndex() const { return FDBIndex; }
    void SetDBIndex(const std::string& Value) { FDBIndex = Value; }
    const std::string& SeekString() const { return FSeekString; }
    void SetSeekString(const std::string& Value) { FSeekString = Value; }

private:
    std::string FDBIndex;
    std::string FSeekString;
};

using TkvyGetRecordEvent = std::function<void(TKeyItem* oItem)>;
using TkvySetRecordEvent = std::function<void(TKeyItem* oItem)>;

class TkvyAbstractDataSource {
public:
    TkvyAbstractDataSource() = default;
    TkvyAbstractDataSource(const TkvyAbstractDataSource&) = delete;
    TkvyAbstractDataSource& operator=(const TkvyAbstractDataSource&) = delete;
    virtual ~TkvyAbstractDataSource() = default;

    virtual bool IsOpen() = 0;
    virtual void Open() = 0;
    virtual void OpenReadOnly() = 0;
    virtual void Close() = 0;
    virtual void Pack() = 0;
    virtual void First() = 0;
    virtual void Last() = 0;
    virtual void Next() = 0;
    virtual void ClearSelectFilter() = 0;
    virtual bool SetSelectFilter(const TGenericFilter& oFilter) = 0;
    virtual bool NextBySelectFilter(const TGenericFilter& oFilter) = 0;
    virtual void Previous() = 0;
    virtual bool Eof() = 0;  // "EOF" is a C library macro
    virtual bool Bof() = 0;
    virtual void AppendRow() = 0;
    virtual void DeleteRow() = 0;
    virtual bool FindQuery(const TkvySearchValues& SearchValues) = 0;
    virtual void Add(TKeyItem* oData) = 0;
    virtual void Update(TKeyItem* oData, const TkvySearchValues& SearchValues) = 0;
    virtual void Delete(const TkvySearchValues& SearchValues) = 0;
    virtual int32_t GetNewKey(const std::string& sKeyFieldName, const std::string& sKeyIndex) = 0;
    virtual TkvyValue ReadField(const std::string& sFieldName) = 0;
    virtual void WriteField(const std::string& sFieldName, const TkvyValue& vData) = 0;
    virtual void* PerformAction(int nAction, void* oDefine) = 0;
    virtual int32_t RowCount() = 0;
    virtual bool RowMarkedDeleted() = 0;
    virtual std::unique_ptr<TKeyItem> CreateRowItemObject() = 0;
    virtual void LoadCurrentDBRow(TKeyItem* oItem) = 0;

    // The tag FindQuery seeks its search values on.
    const std::string& IndexName() const { return FIndexName; }
    void SetIndexName(const std::string& Value) { FIndexName = Value; }
    void SetItemType(TKeyItemClass Value) { FItemType = Value; }
    // Row events; when set they replace the source's own row reader and writer.
    const TkvyGetRecordEvent& OnGetRecord() const { return FOnGetRecord; }
    void SetOnGetRecord(TkvyGetRecordEvent Value) { FOnGetRecord = std::move(Value); }
    const TkvySetRecordEvent& OnSetRecord() const { return FOnSetRecord; }
    void SetOnSetRecord(TkvySetRecordEvent Value) { FOnSetRecord = std::move(Value); }

private:
    std::string FIndexName;
    TKeyItemClass FItemType = nullptr;
    TkvyGetRecordEvent FOnGetRecord;
    TkvySetRecordEvent FOnSetRecord;
};

class TkvyCBDataSource : public TkvyAbstractDataSource {
public:
    TkvyCBDataSource(TCBDatabase* DB, const std::string& DataPath, const std::string& TableName);
    ~TkvyCBDataSource() override;

    virtual std::string ClassName() const { return "TkvyCBDataSource"; }
    virtual void GetRecord(TKeyItem* oItem);
    virtual void SetRecord(TKeyItem* oItem);

    bool IsOpen() override;
    void Open() override;
    void OpenReadOnly() override;
    void Close() override;
    void Pack() override;
    void First() override;
    void Last() override;
    void Next() override;
    void ClearSelectFilter() override;
    bool SetSelectFilter(const TGenericFilter& oFilter) override;
    bool NextBySelectFilter(const TGenericFilter& oFilter) override;
    void Previous() override;
    bool Eof() override;
    bool Bof() override;
    void AppendRow() override;
    void DeleteRow() override;
    bool FindQuery(const TkvySearchValues& SearchValues) override;
    void Add(TKeyItem* oData) override;
    void Update(TKeyItem* oData, const TkvySearchValues& SearchValues) override;
    void Delete(const TkvySearchValues& SearchValues) override;
    int32_t GetNewKey(const std::string& sKeyFieldName, const std::string& sKeyIndex) override;
    TkvyValue ReadField(const std::string& sFieldName) override;
    void WriteField(const std::string& sFieldName, const TkvyValue& vData) override;
    void* PerformAction(int nAction, void* oDefine) override;
    int32_t RowCount() override;
    bool RowMarkedDeleted() override;
    std::unique_ptr<TKeyItem> CreateRowItemObject() override;
    void LoadCurrentDBRow(TKeyItem* oItem) override;

    // Chooses a new key on sKeyIndex, stores it in the item and in sKeyFieldName, and
    // writes the item as a new row, all under one table lock, so that two workstations
    // never hand out the same key. Returns the key.
    int32_t AddWithNewKey(TKeyItem* oData, const std::string& sKeyFieldName, const std::string& sKeyIndex);

    TDBItems& DataLayer() { return *FDataLayer; }
    TCBTable& Table();

protected:
    void DoGetRecord(TKeyItem* oItem);
    void DoSetRecord(TKeyItem* oItem);
    [[noreturn]] void RaiseNotAssigned(const char* Method) const;

    std::unique_ptr<TDBItems> FDataLayer;
};

// Shapes a search value by the routine of a tag expression part: STR(field,width) and
// SUBSTR(field,start,width) pad the value on the left with blanks to the width.
std::string ApplyTagExpressionRoutine(const std::string& Part, const std::string& Value);
