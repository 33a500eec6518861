#pragma once
// The base of the modal list forms: reads the items of a row source into an item list,
// shows those that pass the view filter as rows of a report-style list sorted by a column,
// and returns the selected item (select mode) or lets the user work on the rows (browse
// mode). Descendants replace the virtual operations below; the column layout comes from a
// section of the column-definition file, the window's place from the preferences file.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Sortlist.h"
#include "platform/Progress.h"
#include "quoteui/controls/FormPlacement.h"
#include "quoteui/controls/kvyForm.h"
#include "quoteui/controls/TypeAheadSearch.h"
#include "quoteui/lists/ListViewSorted.h"
#include "quoteui/lists/LoadListLogic.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;
class TkvyAbstractDataSource;
class TQDBAccess;
class TSelectFilter;
class TLoadListForm;

// The list control of the form: its keys go to the form first; its own typed search selects
// the first row whose caption begins with the typed text; a header click goes to the form,
// which sorts by its column definitions.
class TLoadListView : public TListViewSorted {
    Q_OBJECT

public:
    TLoadListView(TLoadListForm* Form, QWidget* Parent);
    TTypeAheadSearch& IncrementalSearch() { return FIncremental; }
    void keyboardSearch(const QString&) override {}

protected:
    void ColumnClick(int Column) override;
    void keyPressEvent(QKeyEvent* E) override;
    void keyReleaseEvent(QKeyEvent* E) override;
    bool event(QEvent* E) override;

private:
    TLoadListForm* FForm;
    TTypeAheadSearch FIncremental;
};

using TProgressStartProc = std::function<void(int Count, const std::string& Caption)>;
using TProgressStopProc = std::function<void()>;
using TProgressStepProc = std::function<void(int Amount, int Extra)>;

class TLoadListForm : public TkvyForm {
    Q_OBJECT

public:
    // Build with MakeForm<TLoadListForm>(...) (or a descendant) so FormCreate runs the
    // most-derived hooks. The row source and the quote access are not owned; either may be
    // null (no quote access: nothing is reopened after loading).
    TLoadListForm(QWidget* AOwner, const std::string& ColDef, const std::string& ColSect, const std::string& PrefName,
                  const std::string& PrefSect, TkvyAbstractDataSource* ListItemsDS, TQDBAccess* QuoteDB);
    ~TLoadListForm() override;

    void ProgressProcessingInit(TProgressStartProc pfStart, TProgressStopProc pfStop, TProgressStepProc pfStep);

    // ------------------------------------------------------------------ virtual operations
    virtual void LoadColumnDefs(const std::string& ColDefFile, const std::string& Section, TListViewSorted* ListView,
                                TDXColItemDefs& ColDefs);
    virtual void ViewModeChanged() {}
    virtual void AfterLoadColumnDefs() {}
    virtual void AdjustButtons();
    virtual void ApplyFormPlacement();
    virtual void LoadPreferences();
    virtual void SavePreferences() {}
    virtual void LoadItems();
    virtual void BeforeLoadItems() {}
    virtual void ReopenQuoteDB();
    virtual void ItemLoaded(TKeyItem*) {}
    virtual bool ItemInView(TKeyItem*) { return true; }
    virtual void GetItemText(TKeyItem*, std::string& Text) { Text.clear(); }
    virtual void AddItemRow(TKeyItem* Item);
    // Row: the row to refresh; the selected row when invalid.
    virtual void UpdateItemRow(TKeyItem* Item, const TListRow& Row);
    virtual TListRow AddListRow(const std::string& Text, TKeyItem* Item, const TListRow& ParentRow);
    virtual void SetRowText(const std::string& Text, const TListRow& Row);
    // Takes the item's rows out of the list, then frees the item.
    virtual void RemoveItem(TKeyItem* Item);
    virtual void DisplayItems();
    virtual void UncountRow();
    virtual void ShowViewCount();
    virtual TKeyItem* GetSelectedItem();
    virtual TListRow SelectedListItem();
    virtual bool HasSelection();
    virtual void ViewSelectedItem() {}
    virtual void ClearList();
    virtual bool CheckSelection(std::string& Message);
    virtual TListRow FindRowOfItem(TKeyItem* Item);
    virtual int IndexOfItem(TKeyItem* Item);
    virtual void SelectIndex(int Index);

    // ------------------------------------------------------------------ non-virtual
    void SetViewMode(TItemListViewMode Value);
    TItemListViewMode ViewMode() const { return FViewMode; }
    TItemDisplayMode DisplayMode() const { return FDisplayMode; }
    void SetDisplayMode(TItemDisplayMode Value) { FDisplayMode = Value; }
    TKeyItem* SelectedItem() { return GetSelectedItem(); }
    bool HasItemsInView() const { return FCurrentViewCount > 0; }
    void ClearRows();
    void AddItemsInView();
    void ShowNoItemsNotice();
    void AcceptSelection();
    // Fills the row's cells from the text (the row keeps the item it was made for).
    void FillRow(const std::string& Text, TKeyItem* Item, const TListRow& Row);
    // The rows as shown: their count, the row at a position, a cell's text.
    int RowCount() const;
    TListRow RowAt(int Index) const;
    QString RowText(int Index, int Column) const;
    TKeyItem* ItemOfRow(const TListRow& Row) const;
    void SetListVisible(bool Value);
    void SetListFocus();
    // Sorts the rows by the sort column in its definition's direction (the list's one
    // compare routine, TItemListProxy).
    void SortRows();
    // Frees every item (the rows go first), then loads the list again.
    void Reload();

    // Hooks and state of the published properties.
    std::function<void(TLoadListForm*)> OnDisplayItemsInView;
    std::function<void(TLoadListForm*)> DisplayListClick;
    bool AllowTypeSearching() const { return FAllowTypeSearching; }
    void SetAllowTypeSearching(bool Value) { FAllowTypeSearching = Value; }

    TSelectFilter& SelectFilter() { return *FSelectFilter; }
    const std::vector<std::unique_ptr<TKeyItem>>& ItemList() const { return FItemList; }
    TDXColItemDefs& ColDefs() { return FColDefs; }
    int ColumnToSort() const { return FColumnToSort; }
    int CurrentViewCount() const { return FCurrentViewCount; }
    bool Searching() const { return FSearching; }
    const std::string& SearchString() const { return FSearchString; }
    int ColNumber() const { return FColNumber; }
    bool Loading() const { return FLoading; }
    // How many times the rows were laid out: one who waits for a rebuild compares it.
    int DisplayCount() const { return FDisplayCount; }
    const TDXColumnLayout& ColumnLayout() const { return FColumnLayout; }

    // ------------------------------------------------------------------ form events
    void FormCreate() override;
    void FormShow() override;
    void FormDestroy() override;
    void TimerLoadListTimer();
    void SearchTimerTimer();
    void btnOkClick();
    void BtnReloadClick();
    void ListItemsClick();
    void ListItemsColumnClick(int Column);
    void ListItemsDblClick();
    // A typed character of the list (its text); Esc and arrow releases.
    void ListItemsKeyPress(const std::string& Typed);
    void ListItemsKeyUp(int Key);
    void pnlButtonsResize();

    TFormPlacement FormPlacement;

protected:
    // Controls, named as the form names them (outside the form: found by that name).
    TLoadListView* ListItems;
    QLabel* txtNone;
    QLabel* PnlLoadingQuotes;
    QProgressBar* Progress;
    QWidget* pnlButtons;
    QLabel* lblViewCount;
    QWidget* Panel1;
    QPushButton* BtnReload;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QTimer* SearchTimer;
    QTimer* TimerLoadList;

    bool eventFilter(QObject* Watched, QEvent* E) override;
    void ApplyColumnDefs(const TDXColItemDefs& Defs, TListViewSorted* ListView, int TotalWidth);

    int FColumnToSort = 0;
    bool FCreating = false;
    TDXColItemDefs FColDefs;
    TDXColumnLayout FColumnLayout;
    std::vector<std::unique_ptr<TKeyItem>> FItemList;
    TItemListViewMode FViewMode = vmSelect;
    TItemDisplayMode FDisplayMode = dmList;
    TListRow FLastRootListItemAdded;
    int FCurrentViewCount = 0;
    int FChildViewCount = 0;
    std::string FColumnDefFile;
    std::string FColumnDefSection;
    std::string FPreferencesFileName;
    std::string FPreferencesSection;
    TkvyAbstractDataSource* FItemsDS = nullptr;
    TQDBAccess* FQuoteDB = nullptr;
    TProgressHooks FProgress;  // the caller's hooks, seen by the load as its progress
    bool FAllowTypeSearching = true;
    bool FSearching = false;
    std::string FSearchString;
    int FColNumber = -1;
    std::unique_ptr<TSelectFilter> FSelectFilter;
    bool FLoading = false;
    int FDisplayCount = 0;
    bool FPlacementRestored = false;
};
