#pragma once
// What the two client frames share: their own copy of the client record, automatic casing
// of names and addresses when a field is left, the check of a typed state with the state
// picker, the check of a masked field when it is left, and read-only display.
#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "quotedb/Tsstruct.h"
#include "quoteui/clients/ClientControls.h"

class QLineEdit;

// A group of radio buttons with one index: -1 when none is checked.
class TRadioGroup : public QGroupBox {
    Q_OBJECT

public:
    TRadioGroup(const QString& Caption, const QStringList& Items, QWidget* Parent = nullptr);
    int ItemIndex() const;
    void SetItemIndex(int Index);
    QString ItemText(int Index) const;

private:
    QButtonGroup FGroup;
};

// Colours a field (the edit's background) to ask the user to fill it.
void SetFieldColor(QWidget* Field, const QColor& Color);

class TClientFrame : public QFrame {
    Q_OBJECT

public:
    explicit TClientFrame(QWidget* Parent = nullptr);
    ~TClientFrame() override;

    // The frame's own copy of the client.
    TCustInfo& ClientInfo() { return *FClientInfo; }
    // Copies Value into the frame's record.
    void SetClientInfo(const TCustInfo& Value) { FClientInfo->Assign(Value); }
    virtual void SetReadOnly(bool Value);
    bool ReadOnly() const { return FReadOnly; }
    virtual void DisplayClientInformation() = 0;
    virtual void UpdateClientInformation() = 0;
    bool AutoCase() const { return FAutoCase; }
    void SetAutoCase(bool Value) { FAutoCase = Value; }
    bool DisplayingData() const { return FDisplayingData; }

    // A masked field left with a required position empty. The default shows the mask's
    // message and puts the focus back; the client information form answers some fields
    // with a question instead.
    std::function<void(TMaskEdit*)> OnMaskError;

    // Opens the state picker for a state field; afterwards the field has the focus and its
    // text is selected.
    void PickState(QLineEdit* Field);

    // Handlers run when the user leaves or enters a field of an editable frame.
    void OnExit(QWidget* Field, std::function<void()> Handler);
    void OnEnter(QWidget* Field, std::function<void()> Handler);

protected:
    bool eventFilter(QObject* Watched, QEvent* E) override;
    // Automatic casing of a name or address field (its modified flag stays).
    void AutoCaseField(QLineEdit* Field);
    // The check of a typed state; AllowEmpty lets an empty field pass.
    void CheckStateField(QLineEdit* Field, bool AllowEmpty);
    // Runs a step after the current event (boxes and pickers are not opened while the
    // focus moves).
    void Later(std::function<void()> Step);
    void MaskError(TMaskEdit* Field);
    // Every masked field of the frame is checked when it is left; run once the fields exist.
    void WatchMaskedFields();

    std::unique_ptr<TCustInfo> FClientInfo;
    bool FAutoCase = false;
    bool FDisplayingData = false;
    bool FReadOnly = false;

private:
    std::map<QObject*, std::function<void()>> FExit;
    std::map<QObject*, std::function<void()>> FEnter;
};

// Reading and writing the text of the frames' controls.
std::string FieldText(const QLineEdit* Field);
void SetFieldText(QLineEdit* Field, const std::string& Text);
