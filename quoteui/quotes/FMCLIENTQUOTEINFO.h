#pragma once
// The client-quote information form: the client information form with a Quote tab holding
// the quote's header, the client's other quotes and the marketing report. It works on
// copies; the caller's client changes through the base form's close check, the caller's
// quote in this form's close check, both only on OK.
#include <memory>
#include <string>

#include "quoteui/clients/fmClientInfo.h"

class QGroupBox;
class QTimer;
class QToolButton;
class TAgencyContacts;
class TKvyRatingClient;
class TMarketInfoFrame;
class TQuoteInfo;
class TQuoteInfoFrame;
class TQuoteListFrame;
class TRmLookupsList;

class TClientQuoteInfoForm : public TClientInfoForm {
    Q_OBJECT

public:
    explicit TClientQuoteInfoForm(QWidget* Owner = nullptr);
    ~TClientQuoteInfoForm() override;

    void ClientAttached() override;
    TCustInfo* ClientToAttach() override;
    void FormCreate() override;
    void FormShow() override;
    bool FormCloseQuery() override;

    // What the caller hands the form before it is shown. The client and the quote stay the
    // caller's; the form changes them only when the user confirms.
    void SetClient(TCustInfo* Client) { SetClientInfo(Client); }
    void SetQuote(TQuoteInfo* Quote) { FQuoteInfo = Quote; }
    void FillAgencyContacts(TAgencyContacts* Contacts);
    // Page 1 opens on the client, 2 on the quote.
    void SetInitialPage(int Page) { FInitialPage = Page; }
    // Whether Open may offer the client's other quotes (true unless set otherwise).
    void SetAllowQuoteOpen(bool Value) { FAllowQuoteOpen = Value; }
    // Reads the marketing report's lookups of the agency data folder.
    void LoadLookups(const std::string& DataPath);

    // After the run: the id of the quote the user chose to open (0 none).
    int OpenQuoteID() const { return FOpenQuoteID; }

    void DisplayClientQuotes();
    // Tab handlers; the marketing info button acts as the Quote tab.
    virtual void ClientTabClick();
    virtual void QuoteTabClick();
    void btnOpenClick();
    bool ClientPanelVisible() const;
    bool QuotePanelVisible() const;
    void ShowClientPanel();
    void ShowQuotePanel();

protected:
    QWidget* TabQuote;  // the Quote tab's page
    QToolButton* TabMarketingInfo_New;
    QWidget* PnlQuote;
    QGroupBox* grpThisQuote;
    QGroupBox* grpOtherQuotes;
    TQuoteInfoFrame* frameQuoteInfo;
    TQuoteListFrame* frameQuoteList;
    QWidget* PnlMarketing;
    TMarketInfoFrame* frameMarketInfo;
    QPushButton* btnOpen;
    QTimer* TimerMask;
    QTimer* TimerAttachClient;
    bool FInTabChange = false;

private:
    std::unique_ptr<TKvyRatingClient> FTempClient;
    int FOpenQuoteID = 0;
    TQuoteInfo* FQuoteInfo = nullptr;  // the caller's quote, not owned
    bool FAllowQuoteOpen = true;
    TAgencyContacts* FAgencyContacts = nullptr;
    std::string FDataPath;
    QWidget* FSenderForTimer = nullptr;
    std::unique_ptr<TRmLookupsList> FLookupsInfo;
    // The field to focus after the show (a required field), or nullptr.
    QWidget* FFocusField = nullptr;
    bool FNameFlagged = false;
    int FInitialPage = 0;
};

// Shows the client-quote form. Page 1 opens on the client, 2 on the quote. Answers 0 when
// the user confirmed and opened no other quote, the id of the quote to open (local: a
// positive id; cloud: the positive form of a negative id), or -1 when cancelled.
int ShowClientQuoteInfo(TKvyRatingClient* Client, TQuoteInfo* Quote, TAgencyContacts* Contacts, bool Cloud,
                        const std::string& DataPath, bool& AutoCase, TSelectClientDataProc SelectClient, int Page);
int ShowClientQuoteInfoLocal(TKvyRatingClient* Client, TQuoteInfo* Quote, TAgencyContacts* Contacts,
                             const std::string& DataPath, bool& AutoCase, TSelectClientDataProc SelectClient, int Page);
int ShowClientQuoteInfoCloud(TKvyRatingClient* Client, TQuoteInfo* Quote, TAgencyContacts* Contacts,
                             const std::string& DataPath, bool& AutoCase, TSelectClientDataProc SelectClient, int Page);
