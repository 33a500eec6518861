#pragma once
// The list of the agency's clients over the client table. Select mode hands one client
// back to the caller; browse mode shows the selected client's address in a side panel and
// opens the client information form, whose changes are written to the client table. The
// quote browser derives from this form.
#include <memory>
#include <string>

#include "quoteui/lists/LoadList.h"
#include "quoteui/lists/VasquilCommon.h"
#include "quoteui/clients/frameClientAddress.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class TAlignSpeedButton;
class TClientDBAccess;
class TCustInfo;

class TClientListForm : public TLoadListForm {
    Q_OBJECT

public:
    // ListItemsDS is the client table's row source; QuoteDB (may be null) tells whether a
    // client still has quotes.
    TClientListForm(QWidget* AOwner, const std::string& ColDef, const std::string& ColSect, const std::string& PrefName,
                    const std::string& PrefSect, TkvyAbstractDataSource* ListItemsDS, TQDBAccess* QuoteDB);
    ~TClientListForm() override;

    // ------------------------------------------------------------------ virtual operations
    virtual void CreateListSettings();
    virtual void DisplayListClick(TLoadListForm* Sender);
    // Deletes the client's row of the client table, then its list rows and item. A refused
    // delete (already reported to the user) keeps both; false then.
    virtual bool DeleteClientRecord(TCustInfo* Client, const TListRow& Row);
    virtual void GetDeleteClientPrompt(std::string& Text);
    virtual void GetDisplaySummary(std::string& Text);
    virtual TCustInfo* SelectedClient();
    virtual TCustInfo* ClientOfRow(const TListRow& Row);
    // Whether deleting the client is offered: not for the placeholder client, nor for a
    // client that still has quotes (or when that cannot be told).
    virtual bool CanDeleteClient(TCustInfo* Client);

    // ------------------------------------------------------------------ overrides
    void ViewModeChanged() override;
    void AfterLoadColumnDefs() override {}
    void LoadPreferences() override;
    void SavePreferences() override;
    bool ItemInView(TKeyItem*) override { return true; }
    void GetItemText(TKeyItem* Item, std::string& Text) override;
    void ViewSelectedItem() override;
    void FormCreate() override;
    void FormShow() override;
    void FormDestroy() override;
    void DisplayItems() override;

    // ------------------------------------------------------------------ non-virtual
    void ShowSelectedAddress(bool Force);
    void DeleteSelectedClient();
    void ShowDisplayPanel(bool Expand);
    void SetDisplayPanelCaption(bool Expanded);
    TCustInfo* FindClientByID(int32_t ClientID);
    void ShowAddressPanel(bool Show);
    // Writes one edited field of the address panel at once (the panel is read-only in the
    // client list, so no control runs it).
    void SaveAddressEdit(QLineEdit* Edit);
    void popClientOptionsPopup();
    // Offers Delete Client for the selected client or not.
    void UpdateDeleteOffer();

    TkvyClientListSettings& Settings() { return *FSettings; }
    // Automatic casing of the address panel's edits (the form's check box).
    bool AutoCase() const;
    void SetAutoCase(bool Value);

protected:
    QPushButton* BtnDelete;
    QPushButton* btnClient;
    QWidget* PanelAddress;
    TAlignSpeedButton* btnHide;
    QGroupBox* groupAddress;
    TClientAddressFrame* frameClientAddress;
    QCheckBox* chkAutoCase;
    QWidget* PanelInfo;
    QWidget* PanelDisplay;
    TAlignSpeedButton* btnHideDisplay;
    QLabel* lblSelectMsg;
    QMenu* popClientOptions;
    QAction* mnuViewClient;
    QAction* mnuDelete;
    QAction* mnuDeleteAllInView;
    QAction* menuClose;
    QAction* actViewClient;
    QAction* actClose;

    // The last column keeps filling the list whenever the list changes width (the address
    // panel opens and closes beside it).
    bool eventFilter(QObject* Watched, QEvent* E) override;

    int FAddressPanelWidth = 0;
    int FDisplayPanelHeight = 0;
    std::unique_ptr<TkvyClientListSettings> FSettings;
};

// Shows the client list modally. In select mode with oClient given, oClient receives a copy
// of the chosen client on OK. AutoCase goes in and comes back as the user left it (also after
// Cancel). True on OK.
bool ShowClientList(TCustInfo* oClient, const std::string& ColDefFile, const std::string& PrefName,
                    TClientDBAccess* ClientDB, TQDBAccess* QuoteDB, TItemListViewMode ViewMode, bool& AutoCase,
                    TProgressStartProc pfStart, TProgressStopProc pfStop, TProgressStepProc pfStep,
                    const TSelectFilter* SelectFilter);
