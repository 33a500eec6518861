#pragma once
// The query builder ("Fields to Include in your Report") and its item editor ("Search a
// Field for a Value"). The editor's rules (which conditions a field offers, what "&Set"
// accepts) live in TLdrItemRules, outside the widgets.
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "reports/LedrowObjs.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

class TLdrItemRules {
public:
    TLdrItemRules(const TLdrField& Field, TLdrPickListManager& PickLists);
    // The conditions the field offers, in index order.
    const std::vector<int>& Conditions() const { return FConditions; }
    bool RangeField() const { return FRange; }
    TLdrPickList* PickList() const { return FList; }
    bool IsDateField() const { return FField.Type == 'D'; }
    // Checks the boxes for Condition and, when they pass, stores the condition and the
    // parameters into Item. Answers the refusal's message, empty when set; a box holding no
    // date for a date range is cleared.
    std::string Set(TLdrQueryItem& Item, int Condition, std::string& Value1, std::string& Value2,
                    const std::vector<std::string>& Chosen) const;

private:
    std::string ListSpelling(const std::string& Value) const;
    const TLdrField& FField;
    TLdrPickList* FList = nullptr;
    bool FRange = false;
    std::vector<int> FConditions;
};

class TfrmLdrQueryItem : public QDialog {
    Q_OBJECT
public:
    enum TResult { irCancel = 0, irSet = 1, irRemove = 2 };
    TfrmLdrQueryItem(TLdrPickListManager& PickLists, QWidget* Parent = nullptr);
    // Edits a copy of Item; on "&Set" the copy is written back.
    TResult Execute(TLdrQueryItem& Item, bool CanRemove);
    // Fills the window for Item without showing it (Execute does this first).
    void Load(TLdrQueryItem& Item, bool CanRemove);
    // "&Set": true when the item was accepted.
    bool SetClick();

private:
    void ConditionChanged();
    void SelectClick();
    TLdrPickListManager& FPickLists;
    std::unique_ptr<TLdrItemRules> FRules;
    TLdrQueryItem FCopy;
    TLdrQueryItem* FItem = nullptr;
    std::vector<std::string> FChosen;
    TResult FResult = irCancel;
    QComboBox* lstCondition;
    QComboBox* cboValue1;
    QComboBox* cboValue2;
    QLabel* lblFieldName;
    QLabel* lblMulti;
    QPushButton* btnSelect;
    QPushButton* btnRemove;
};

class TfrmLdrQuery : public QDialog {
    Q_OBJECT
public:
    TfrmLdrQuery(TLdrReport& Report, QWidget* Parent = nullptr);
    ~TfrmLdrQuery() override;
    bool Execute();
    void LoadReport();
    // Clicking a field node; answers the refusal text, empty otherwise.
    std::string AddField(TLdrField* Field);
    void DoneClick();
    int RowCount() const { return static_cast<int>(FItems.size()); }

private:
    void RefreshRow(int Row);
    void EditRow(int Row);
    void DeleteRow(int Row);
    TLdrReport& FReport;
    std::vector<std::unique_ptr<TLdrQueryItem>> FItems;
    QTreeWidget* tvFields;
    QTableWidget* grdItems;
    QCheckBox* chkSummary;
};
