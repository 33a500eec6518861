#pragma once
// The quote save-as dialog: the client's name, a new description, and buttons that open
// the client and quote information forms over the dialog's own copies. The caller's client
// and quote receive the copies only on OK.
#include <functional>
#include <memory>

#include "quoteui/controls/KvyForm.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TCustInfo;
class TQuoteInfo;

// The select-client callback of the host (fills the client to attach); stored, not used here.
using TSelectClientCallback = std::function<bool(TCustInfo* Client)>;

class TQTSaveAsForm : public TKvyForm {
    Q_OBJECT

public:
    explicit TQTSaveAsForm(QWidget* Owner = nullptr);
    ~TQTSaveAsForm() override;

    QLineEdit* editClientName;
    QPlainTextEdit* memDescription;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnClientDetails;
    QPushButton* btnQuoteDetails;
    QPushButton* btnSelectClient;

    bool FAutoCase = false;
    TSelectClientCallback FSelectClientDataToUse;

    void SetClientInfo(const TCustInfo& Client);
    void SetQuoteInfo(const TQuoteInfo& Quote);
    TCustInfo& ClientInfo() { return *FClientInfo; }
    TQuoteInfo& QuoteInfo() { return *FQuoteInfo; }
    void FormShow() override;
    void ShowClientName();

    // The detail forms, as the library opens them (its client and quote information exports);
    // true when the user confirmed. The library sets them; the quote form has a default.
    static std::function<bool(TCustInfo& Client, bool& AutoCase)>& ViewClientInfo();
    static std::function<bool(TQuoteInfo& Quote)>& ViewQuoteInfo();

private:
    std::unique_ptr<TCustInfo> FClientInfo;
    std::unique_ptr<TQuoteInfo> FQuoteInfo;
};

// Shows the dialog; on OK copies the edited client and quote (with the typed description)
// into oClient and oQuoteInfo and sets AutoCase; true exactly on OK.
bool ShowQuoteSaveAs(TCustInfo* oClient, TQuoteInfo* oQuoteInfo, bool& AutoCase,
                     TSelectClientCallback SelectClient = {});
