#pragma once
// The client information form: one client record for editing in the client frame, checked
// when the user presses OK and copied back into the caller's record only then. For a quote
// without a client it offers to attach the quote to a client saved earlier.
#include <functional>
#include <string>

#include "quoteui/controls/kvyForm.h"
#include "quoteui/clients/frameClientBasic.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class TKvyBlinker;

// Fills the record it is given with the saved client the user picks; false when none.
using TSelectClientDataProc = std::function<bool(TCustInfo* oClient)>;

class TClientInfoForm : public TkvyForm {
    Q_OBJECT

public:
    explicit TClientInfoForm(QWidget* Owner = nullptr);

    // ------------------------------------------------------------------ virtual operations
    // Runs after a saved client was attached.
    virtual void ClientAttached() {}
    // The record the select-client callback fills and the close check copies to the caller.
    virtual TCustInfo* ClientToAttach();
    // Key-down in the name and state fields, and Enter in a ZIP field with valid input.
    virtual void FieldKeyDown(QWidget* /*Sender*/, int /*Key*/, Qt::KeyboardModifiers /*Shift*/) {}

    void TabOn(int Tab);
    void TabOff(int Tab);
    void SetVisibilitySSN(bool bShow);

    // ------------------------------------------------------------------ form events
    void FormCreate() override;
    void FormShow() override;
    bool FormCloseQuery() override;
    void reject() override;  // Esc and the close box act as Cancel
    void btnOkClick();
    void btnCancelClick();
    void btnSelectClientClick();

    // The caller's record (not owned) and its select-client callback (or none).
    void SetClientInfo(TCustInfo* Value) { FClientInfo = Value; }
    void SetSelectClientData(TSelectClientDataProc Value) { FSelectClientDataToUse = std::move(Value); }

    // Whether the client is kept in the cloud and attached there (set by the caller).
    void SetCloud(bool Value) { FCloud = Value; }
    bool Attach() const { return FAttach; }
    // The form was closed by clearing a masked field, or cancelled.
    bool ClearMaskClosed() const { return FClearMaskClosed; }
    bool Canceled() const { return FCanceled; }
    TKvyBlinker* KvyBlinker() const { return FKvyBlinker; }
    void SetKvyBlinker(TKvyBlinker* Value) { FKvyBlinker = Value; }
    // The field the quote requires filled in (empty: none).
    const std::string& RequiredFieldName() const { return FRequiredFieldName; }
    void SetRequiredFieldName(const std::string& Value) { FRequiredFieldName = Value; }
    // Automatic casing of the typed names and addresses (the form's check box).
    bool AutoCase() const;
    void SetAutoCase(bool Value);

private:
    bool FCloud = false;
    bool FAttach = false;
    bool FClearMaskClosed = false;
    bool FCanceled = false;
    TKvyBlinker* FKvyBlinker = nullptr;
    std::string FRequiredFieldName;

protected:
    QWidget* pnlBottom;
    QCheckBox* chkAutoCase;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QTabWidget* TabStrip;
    QWidget* PnlClient;
    QPushButton* btnSelectClient;
    QLabel* lblAssignClient;
    QLineEdit* EdCustomer;
    TClientBasicFrame* frameClientBasic;

    bool eventFilter(QObject* Watched, QEvent* E) override;
    // A masked field left with a required position empty.
    void MaskFieldError(TMaskEdit* Field);
    // Clears a preferred contact that has nothing to reach.
    void PrepareOk();
    // A check failed: the message, and the field coloured, blinked and focused.
    bool Fail(const std::string& Message, QWidget* Field, bool Color, bool Select = false);
    bool CheckSSN(const std::string& Kind, TMaskEdit* P1, TMaskEdit* P2, TMaskEdit* P3, bool Required);

    TCustInfo* FClientInfo = nullptr;
    TSelectClientDataProc FSelectClientDataToUse;
};

// Shows the form modally for oClient. True when the user confirmed (or cleared a masked
// field and the record passed its checks); oClient then holds the edited data. AutoCase
// goes in as the automatic-casing state and comes back as the user left it.
bool ShowClientInfo(TCustInfo* oClient, bool& AutoCase, TSelectClientDataProc SelectClientData = {});
