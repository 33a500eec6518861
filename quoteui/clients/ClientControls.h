#pragma once
// Edit controls of the client frames: an edit with an edit mask in the forms' own mask
// language, and an edit with a small button at its right end (the state fields).
#include <QLineEdit>

#include <functional>
#include <string>

#include "quoteui/clients/ClientFormsLogic.h"

class QAction;

class TMaskEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TMaskEdit(const std::string& EditMask, QWidget* Parent = nullptr);

    const std::string& EditMask() const { return FEditMask; }
    const TEditMask& Mask() const { return FMask; }
    // The field's text: empty positions as blanks, literals only when the mask keeps them.
    std::string Text() const;
    // The text to store: empty for a field with nothing typed in it.
    std::string Value() const;
    // Shows a stored value (see MaskDisplayText); the edit counts as unmodified afterwards.
    void SetText(const std::string& Value);
    // Empties every input position.
    void Clear();
    // True when every required position is filled.
    bool Validate() const;
    // The text of an empty field of this mask.
    std::string EmptyText() const { return EmptyMaskText(FMask); }

    // Shows the X in place of each character (masked display) or the plain text.
    void SetMasked(bool Value);
    bool Masked() const { return echoMode() == QLineEdit::Password; }

protected:
    void keyPressEvent(QKeyEvent* E) override;

private:
    std::string FEditMask;
    TEditMask FMask;
    QString FTextAtEntry;
};

class TComboEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TComboEdit(QWidget* Parent = nullptr);
    QAction* Button() const { return FButton; }
    // Runs on a click of the button.
    std::function<void()> OnButtonClick;

private:
    QAction* FButton;
};
