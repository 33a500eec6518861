#pragma once
// The quote export form: the client-quote form with an Export tab on which the user picks
// the integration to export to. The client's name and address must be complete.
#include "quoteui/quotes/FMCLIENTQUOTEINFO.h"
#include "quoteui/quotes/QuoteFormsLogic.h"

class QLabel;
class TExportInfoFrame;
class TIntegrationItem;

class TExportClientQuoteForm : public TClientQuoteInfoForm {
    Q_OBJECT

public:
    explicit TExportClientQuoteForm(QWidget* Owner = nullptr);

    void SetDirectAccessID(int32_t Value) { FDirectAccessID = Value; }

private:
    int32_t FDirectAccessID = 0;

public:
    void FormCreate() override;
    void FormShow() override;
    void FieldKeyDown(QWidget* Sender, int Key, Qt::KeyboardModifiers Shift) override;
    void ClientTabClick() override;
    void QuoteTabClick() override;
    void ExportTabClick();
    void ShowExportPanel();
    void RefreshExportTab();
    bool ClientDetailsComplete() const;
    void btnOkExportClick();
    // The clock "today" is read from for the effective-date warning (the system's date
    // unless one is given).
    void SetClock(TClock Clock) { FClock = std::move(Clock); }

private:
    friend bool ShowExportClientQuote(TKvyRatingClient*, TQuoteInfo*, TAgencyContacts*, const std::string&,
                                      TIntegrationItem&, bool&, int32_t&, const std::string&, TSelectClientDataProc,
                                      TClock);
    TClock FClock;

    QWidget* PnlExport;  // the Export tab's page
    TExportInfoFrame* frameExportInfo;
    QLabel* lblNameAddressMsg;
    QLabel* lblDirectAccess;
    QLabel* LblEffectiveDateWarning;
    QLabel* imgMDLogo;
    QLabel* ImageInfo;
    QLabel* LblHint;
};

// Shows the export form. IntItem with an id above 0 opens on (and locks) that item;
// otherwise DefaultExportID is the type to open on. On OK IntItem receives the chosen item;
// DefaultExportID and AutoCase come back in every case. True exactly on OK; false too, with
// a message, when no integration is offered. Clock gives "today" (the system's date unless
// given).
bool ShowExportClientQuote(TKvyRatingClient* Client, TQuoteInfo* Quote, TAgencyContacts* Contacts,
                           const std::string& DataPath, TIntegrationItem& IntItem, bool& AutoCase,
                           int32_t& DefaultExportID, const std::string& IntDefDataPath,
                           TSelectClientDataProc SelectClient, TClock Clock = {});
