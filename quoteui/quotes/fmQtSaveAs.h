#pragma once
// The quote save-as dialog: the client's name, a new description, and buttons that open
// the client and quote information forms over the dialog's own copies. The caller's client
// and quote receive the copies only on OK.
#include <functional>
#include <memory>

#include "quoteui/controls/kvyForm.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TCustInfo;
class TQuoteInfo;

// The select-client callback of the host (fills the client to attach); stored, not used here.
using TSelectClientCallback = std::function<bool(TCustInfo* Client)>;

// The detail forms the dialog opens over its copies, as the library opens them (its client
// and quote information exports); each true when the user confirmed. Without a client form
// the client button does nothing; without a quote form the quote information form opens.
struct TQuoteSaveAsViews {
    std::function<bool(TCustInfo& Client, bool& AutoCase)> ViewClientInfo;
    std::function<bool(TQuoteInfo& Quote)> ViewQuoteInfo;
};

class TQTSaveAsForm : public TkvyForm {
    Q_OBJECT

public:
    explicit TQTSaveAsForm(QWidget* Owner = nullptr);
    ~TQTSaveAsForm() override;

    bool AutoCase() const { return FAutoCase; }
    void SetAutoCase(bool Value) { FAutoCase = Value; }
    void SetSelectClientDataToUse(TSelectClientCallback Value) { FSelectClientDataToUse = std::move(Value); }

private:
    bool FAutoCase = false;
    TSelectClientCallback FSelectClientDataToUse;

public:
    void SetClientInfo(const TCustInfo& Client);
    void SetQuoteInfo(const TQuoteInfo& Quote);
    TCustInfo& ClientInfo() { return *FClientInfo; }
    TQuoteInfo& QuoteInfo() { return *FQuoteInfo; }
    void FormShow() override;
    void ShowClientName();
    void SetDetailViews(TQuoteSaveAsViews Views);

private:
    TQuoteSaveAsViews FViews;
    std::unique_ptr<TCustInfo> FClientInfo;
    std::unique_ptr<TQuoteInfo> FQuoteInfo;
    QLineEdit* editClientName;
    QPlainTextEdit* memDescription;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnClientDetails;
    QPushButton* btnQuoteDetails;
    QPushButton* btnSelectClient;
};

// Shows the dialog; on OK copies the edited client and quote (with the typed description)
// into oClient and oQuoteInfo and sets AutoCase; true exactly on OK.
bool ShowQuoteSaveAs(TCustInfo* oClient, TQuoteInfo* oQuoteInfo, bool& AutoCase,
                     TSelectClientCallback SelectClient = {}, TQuoteSaveAsViews Views = {});
