#pragma once
// The quote browser: the client list with each client's saved quotes, filtered by a date
// range and by agency contact, shown either as clients with the selected client's quotes
// below them (split display) or as one row per quote (quote list display). The user opens,
// views, attaches and deletes quotes, deletes clients, and deletes every quote of the view;
// the chosen quote's id goes back to the caller.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/GenRoutines.h"
#include "platform/Progress.h"
#include "quoteui/browser/LoadQuoteLogic.h"
#include "quoteui/clients/fmClientInfo.h"
#include "quoteui/clients/fmClientList.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSplitter;
class QStatusBar;
class QToolButton;
class TAgencyContacts;
class TKvyRatingClient;
class TQuoteInfo;
class TSelectFilter;

// The result of a picker whose browser closed to ask the host for database maintenance
// (the deletion of clients left without quotes) after a mass deletion.
inline constexpr int kQuoteBrowserMaintenance = -999;

// One row of the quote list display: a quote and its client, both owned by the client list.
class TQuoteListItem : public TKeyItem {
public:
    TQuoteListItem(TQuoteInfo* QtInfo, TKvyRatingClient* ClientInfo) : FQuoteInfo(QtInfo), FClientInfo(ClientInfo) {}
    TQuoteInfo* FQuoteInfo;
    TKvyRatingClient* FClientInfo;
};

// The progress window of a mass deletion: the caption is its title, the label says which item
// the deletion is at, the bar how many are done. It shows from the first item on and lets
// pending messages run at every one; it has no Cancel, so the deletion runs to its end.
class TfrmStatus : public QDialog, public IProgress {
    Q_OBJECT

public:
    explicit TfrmStatus(QWidget* Owner);

    void SetCaption(const std::string& Caption) override;
    // An empty text hides the window.
    void SetLabel(const std::string& Text) override;
    void SetRange(int Total) override;
    void SetPosition(int Done) override;
    int Position() const override { return FPosition; }
    int Max() const override { return FMax; }
    void ProcessMessages() override;

private:
    int FMax = 100;
    int FPosition = 0;
    QLabel* lblStatus;
    QProgressBar* progStatus;
};

// The customer number, last and first name of the client the caller wants selected when the
// browser opens.
struct TQuoteBrowserSearch {
    std::string ID, Last, First;
    bool Set() const { return !ID.empty() || !Last.empty() || !First.empty(); }
};

class TLoadQuoteForm : public TClientListForm {
    Q_OBJECT

public:
    // Contacts (not owned, may be null) name the agency contacts of the contact column and
    // the contact filter.
    TLoadQuoteForm(QWidget* AOwner, const std::string& ColDef, const std::string& PrefName,
                   TkvyAbstractDataSource* ListItemsDS, TQDBAccess* QuoteDB, TAgencyContacts* Contacts = nullptr);
    ~TLoadQuoteForm() override;

    // ------------------------------------------------------------------ replaced operations
    void LoadColumnDefs(const std::string& ColDefFile, const std::string& Section, TListViewSorted* ListView,
                        TDXColItemDefs& ColDefs) override;
    void ViewModeChanged() override;
    void AdjustButtons() override {}
    void LoadPreferences() override;
    void SavePreferences() override;
    void BeforeLoadItems() override;
    void ItemLoaded(TKeyItem* Item) override;
    bool ItemInView(TKeyItem* Item) override;
    void GetItemText(TKeyItem* Item, std::string& Text) override;
    void AddItemRow(TKeyItem* Item) override;
    void UpdateItemRow(TKeyItem* Item, const TListRow& Row) override;
    void UncountRow() override;
    void ShowViewCount() override;
    void ViewSelectedItem() override;
    bool CheckSelection(std::string& Message) override;
    TListRow FindRowOfItem(TKeyItem* Item) override;
    int IndexOfItem(TKeyItem* Item) override;
    void CreateListSettings() override;
    void DisplayListClick(TLoadListForm* Sender) override;
    bool DeleteClientRecord(TCustInfo* Client, const TListRow& Row) override;
    void GetDeleteClientPrompt(std::string& Text) override;
    void GetDisplaySummary(std::string& Text) override;
    TCustInfo* SelectedClient() override;
    TCustInfo* ClientOfRow(const TListRow& Row) override;
    bool CanDeleteClient(TCustInfo* Client) override;
    void DisplayItems() override;
    void ClearList() override;
    void FormCreate() override;
    void FormShow() override;
    void FormDestroy() override;

    // ------------------------------------------------------------------ the browser's own
    void SetDisplayMode(int Mode);
    void ApplyDisplayMode(int Mode);
    void DisplayItemsInView();
    int View() const { return FView; }
    TkvyQuoteListSettings& QuoteSettings();
    TQuoteFilter Filter() const;
    bool QuoteInFilter(const TQuoteInfo& Quote) const;
    bool ClientHasQuoteInFilter(TKvyRatingClient* Client) const;
    bool ClientInClientView(TKvyRatingClient* Client) const;
    void FillClientQuotes(TKvyRatingClient* Client);
    // The split display's quote panel: the selected client's quotes, the first one selected.
    void RefillQuotePanel();
    std::string GetQuoteRowText(TKvyRatingClient* Client, TQuoteInfo* Quote) const;
    void AddQuoteRow(TKvyRatingClient* Client, TQuoteInfo* Quote);
    // The quote of the selected row (the split display: of the quote list); nullptr when none.
    TQuoteInfo* GetSelectedQuote();
    void UpdateStatusBar();
    void ShowDateRange();
    void SetDateRange(int Kind, int Named, TDateTime StartDate, TDateTime EndDate, bool Confirmed);
    bool EditDateRange();
    void ClearDateFilter();
    void cboFilterDateChange();
    void cboAgencyContactChange();
    void btnClearFilterClick();
    void RangeButtonClick();
    void DisplaySettingsClick();
    void ListQuotesDblClick();
    void OpenQuote();
    void OkClick();
    void WarnUnassignedQuotes();
    void ViewSelectedQuoteInfo(int Page);
    void AttachUnassignedQuote(int Page, TKvyRatingClient* Placeholder, TQuoteInfo* Quote);
    void DeleteSelectedQuote();
    // Deletes the quote from the database, then every row that shows it, then the quote from
    // the client's list. Row is the row the user chose (it goes with the others).
    void DeleteQuoteRow(int32_t QuoteID, TKvyRatingClient* Client, const TListRow& Row);
    void DeleteAllQuotesInView();
    bool ConfirmDeleteAllQuotes();
    void SearchOnOpen();
    void popQuoteOptionsPopup();
    void OpenStatusWindow(const std::string& Caption);
    void CloseStatusWindow();
    TfrmStatus* StatusWindow() const { return FStatusWindow; }

    bool DoDatabaseMaintenence() const { return FDoDatabaseMaintenence; }
    bool MaintenanceClose() const { return FMaintenanceClose; }
    void SetSelectClientData(TSelectClientDataProc Value) { FSelectClientDataToUse = std::move(Value); }
    void SetDataPath(const std::string& Value) { FDataPath = Value; }
    // The client to select once the list has loaded.
    void SetSearch(const TQuoteBrowserSearch& Value) { FSearch = Value; }
    void SetAllowClientButtons(bool Value);
    int DateRangeType() const { return FDateRangeType; }
    int RangeType() const { return FRangeType; }
    TDateTime StartDate() const { return FStartDate; }
    TDateTime EndDate() const { return FEndDate; }

protected:
    bool eventFilter(QObject* Watched, QEvent* E) override;

private:
    void ShowFilterPanel(bool Expand);
    void FreeQuoteRows();
    // Takes every row showing the quote out of both lists (and its row object); answers how
    // many rows of the main list went.
    int RemoveQuoteRows(const TQuoteInfo* Quote);
    TQuoteListItem* QuoteItemOfRow(const TListRow& Row) const;
    void PlaceNoQuotesNotice();
    void UncountQuoteRow();
    bool BothFiltersOff() const;
    void RangeButtonsEnabled(bool Enabled);

    int FView = kDisplayQuoteList;
    int FLastDisplayItemsView = -1;
    std::vector<std::unique_ptr<TQuoteListItem>> FQuoteList;
    TDXColItemDefs FQtColDefs;
    TDXColItemDefs FQtBandDefs;
    int FDateRangeType = kRangeNone;
    int FRangeType = 0;
    TDateTime FStartDate = 0;
    TDateTime FEndDate = 0;
    bool FQuoteListQuoteSelected = false;
    TSelectClientDataProc FSelectClientDataToUse;
    std::string FDataPath;  // the agency data folder, for the marketing lookups
    TAgencyContacts* FContacts = nullptr;
    TQuoteBrowserSearch FSearch;
    bool FDoDatabaseMaintenence = false;
    // Set when the browser closes right after the user agreed to maintenance.
    bool FMaintenanceClose = false;
    bool FUnassignedWarned = false;
    bool FPanelExpanded = true;
    TfrmStatus* FStatusWindow = nullptr;
    // Controls, named as the form names them.
    QSplitter* QuoteSplitter = nullptr;
    QWidget* pnlQuotes = nullptr;
    QGroupBox* grpQuotes = nullptr;
    TListViewSorted* ListQuotes = nullptr;
    QLabel* txtNoQuotes = nullptr;
    QWidget* pnlFilter = nullptr;
    QLabel* lblShowQuotes = nullptr;
    QComboBox* cboFilterDate = nullptr;
    QLineEdit* editDateRange = nullptr;
    QPushButton* btnDate2 = nullptr;
    QLabel* lblAgencyContact = nullptr;
    QComboBox* cboAgencyContact = nullptr;
    QPushButton* btnConfig = nullptr;
    QPushButton* btnClearFilter = nullptr;
    QPushButton* btnDateRange = nullptr;
    QPushButton* BtnDeleteAllQuotesView = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* StatusPanels[4] = {};
    QAction* actOpenQuote = nullptr;
    QAction* actViewQuoteInfo = nullptr;
    QAction* actDeleteQuote = nullptr;
    QAction* actDeleteAllQuotesInView = nullptr;
    QAction* actClearFilter = nullptr;
    QAction* actDisplaySettings = nullptr;
    QAction* actDelete = nullptr;
};

// The caller's search values for the next browser (customer number, last and first name);
// the flag is true when one of them is not empty. The caller clears them after the browser.
void SetQuoteBrowserSearch(const std::string& sID, const std::string& sLast, const std::string& sFirst);
void ClearQuoteBrowserSearch();
bool QuoteBrowserSearchSet();

// Shows the browser modally in select mode. Answers the chosen quote's id (and its client's
// id in ClientID), kQuoteBrowserMaintenance after a confirmed mass deletion, -1 otherwise.
// The owner is the window the browser belongs to (the active window when nullptr). DataPath is
// the agency data folder whose lookups the quote information shows.
int ShowQuoteBrowserForm(const std::string& ColDef, const std::string& PrefName, TAgencyContacts* Contacts,
                         const std::string& DataPath, int& ClientID, bool AllowClientButtons,
                         const TSelectFilter* SelectFilter, TSelectClientDataProc SelectClientData,
                         TProgressStartProc pfStart, TProgressStopProc pfStop, TProgressStepProc pfStep, bool& AutoCase,
                         TQDBAccess* QuoteDB, TClientDBAccess* ListItemsDS, QWidget* Owner = nullptr);
