/*
 * Line-edit helpers, a radio group box and a frame base class that turns focus changes on
 * registered fields into enter and exit handlers. OnEnter and OnExit store a handler per widget
 * and install the frame as that widget's event filter. eventFilter then runs the handler on
 * FocusIn or FocusOut, unless focus moved because another window or popup came up or the frame is
 * read-only. A modified masked field that fails Validate gets a deferred MaskError instead of its
 * exit handler. Later queues steps such as the error box and the state picker to run after the
 * focus event, and drops them once the window is hidden.
 */
#include "quoteui/clients/ClientFrame.h"

#include <QApplication>
#include <QFocusEvent>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/GenRoutines.h"
#include "foundation/WinUIGen.h"
#include "quoteui/controls/kvyForm.h"
#include "quoteui/clients/Selstate.h"

TRadioGroup::TRadioGroup(const QString& Caption, const QStringList& Items, QWidget* Parent)
    : QGroupBox(Caption, Parent) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(8, 4, 8, 4);
    box->setSpacing(2);
    for (int i = 0; i < Items.size(); ++i) {
        auto* b = new QRadioButton(Items[i], this);
        // The button's id is its item index, so checkedId gives ItemIndex directly, or -1 when
        // nothing is checked.
        FGroup.addButton(b, i);
        box->addWidget(b);
    }
}

int TRadioGroup::ItemIndex() const { return FGroup.checkedId(); }

void TRadioGroup::SetItemIndex(int Index) {
    if (QAbstractButton* b = FGroup.button(Index)) {
        b->setChecked(true);
        return;
    }
    // An exclusive group will not let its checked button be unchecked, so exclusivity is lifted to
    // clear all buttons when Index matches none.
    FGroup.setExclusive(false);
    for (QAbstractButton* b : FGroup.buttons()) b->setChecked(false);
    FGroup.setExclusive(true);
}

QString TRadioGroup::ItemText(int Index) const {
    QAbstractButton* b = FGroup.button(Index);
    return b ? b->text() : QString();
}

void SetFieldColor(QWidget* Field, const QColor& Color) {
    QPalette pal = Field->palette();
    pal.setColor(QPalette::Base, Color);
    // Both roles are set so that edits, which paint Base, and other widgets, which paint Window,
    // take the color.
    pal.setColor(QPalette::Window, Color);
    Field->setPalette(pal);
}

std::string FieldText(const QLineEdit* Field) {
    // A masked edit answers with its field text under the mask rules, not the raw Qt text.
    if (const auto* m = qobject_cast<const TMaskEdit*>(Field)) return m->Text();
    return Field->text().toStdString();
}

void SetFieldText(QLineEdit* Field, const std::string& Text) {
    if (auto* m = qobject_cast<TMaskEdit*>(Field)) {
        m->SetText(Text);
        return;
    }
    Field->setText(QString::fromStdString(Text));
    // Text set by code does not count as the user's change, which the masked-field check and Esc
    // rely on.
    Field->setModified(false);
}

TClientFrame::TClientFrame(QWidget* Parent) : QFrame(Parent), FClientInfo(CreateRecord<TCustInfo>()) {}

TClientFrame::~TClientFrame() = default;

void TClientFrame::SetReadOnly(bool Value) {
    FReadOnly = Value;
    // Only line edits, buttons, plain-text edits and group boxes that exist at this call are
    // switched; labels and later children are left alone.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(w) || w->inherits("QAbstractButton") || w->inherits("QPlainTextEdit") ||
            w->inherits("QGroupBox"))
            w->setEnabled(!Value);
    }
}

void TClientFrame::OnExit(QWidget* Field, std::function<void()> Handler) {
    FExit[Field] = std::move(Handler);
    Field->installEventFilter(this);
}

void TClientFrame::OnEnter(QWidget* Field, std::function<void()> Handler) {
    FEnter[Field] = std::move(Handler);
    Field->installEventFilter(this);
}

bool TClientFrame::eventFilter(QObject* Watched, QEvent* E) {
    if (E->type() == QEvent::FocusOut || E->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent*>(E)->reason();
        // Another window coming up (a box, the picker) is not the user leaving the field.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || FReadOnly) return false;
        if (E->type() == QEvent::FocusOut) {
            auto* mask = qobject_cast<TMaskEdit*>(Watched);
            if (mask && mask->isModified() && !mask->Validate()) {
                // The field's exit handler does not run for input the mask refuses.
                Later([this, mask] { MaskError(mask); });
                return false;
            }
            auto it = FExit.find(Watched);
            if (it != FExit.end()) RunGuarded(it->second);
        } else {
            auto it = FEnter.find(Watched);
            if (it != FEnter.end()) RunGuarded(it->second);
        }
    }
    return QFrame::eventFilter(Watched, E);
}

void TClientFrame::Later(std::function<void()> Step) {
    // A zero-delay single shot runs after the current event is finished. With this as the context
    // object, the step is dropped if the frame is destroyed first.
    QTimer::singleShot(0, this, [this, Step = std::move(Step)] {
        // The step is skipped when the window has been hidden in the meantime.
        if (window()->isVisible()) RunGuarded(Step);
    });
}

void TClientFrame::WatchMaskedFields() {
    // Masked fields with no handler of their own still need the filter so the mask check runs on
    // leaving them.
    for (TMaskEdit* m : findChildren<TMaskEdit*>()) m->installEventFilter(this);
}

void TClientFrame::MaskError(TMaskEdit* Field) {
    // A set OnMaskError replaces both the message and the refocus.
    if (OnMaskError) {
        OnMaskError(Field);
        return;
    }
    ShowInfoMessage(kMaskInvalidInput);
    Field->setFocus();
}

void TClientFrame::AutoCaseField(QLineEdit* Field) {
    if (!FAutoCase) return;
    // setText clears the modified flag, so it is saved and put back; recasing alone does not mark
    // or unmark the field.
    const bool modified = Field->isModified();
    const QString cased = QString::fromStdString(ProperCaseName(Field->text().toStdString()));
    if (cased != Field->text()) Field->setText(cased);
    Field->setModified(modified);
}

void TClientFrame::CheckStateField(QLineEdit* Field, bool AllowEmpty) {
    const std::string text = Trim(Field->text().toStdString());
    // An empty field returns unchanged only when AllowEmpty is set; otherwise it goes through the
    // same lookup as typed text.
    if (text.empty() && AllowEmpty) return;
    bool known = false;
    const std::string code = TypedStateCode(text, known);
    if (!known) {
        QApplication::beep();
        // The picker is deferred out of the focus event, like the mask error.
        Later([this, Field] { PickState(Field); });
        return;
    }
    if (QString::fromStdString(code) != Field->text()) {
        const bool modified = Field->isModified();
        Field->setText(QString::fromStdString(code));
        Field->setModified(modified);
    }
}

void TClientFrame::PickState(QLineEdit* Field) {
    std::string state = Field->text().toStdString();
    if (ShowStatePicker("Select State", "Choose appropriate state", state)) {
        Field->setText(QString::fromStdString(state));
        // A picked state counts as the user's change.
        Field->setModified(true);
    }
    // Focus returns and the text is selected whether or not a state was picked.
    Field->setFocus();
    Field->selectAll();
}
