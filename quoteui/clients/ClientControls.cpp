#include "quoteui/clients/ClientControls.h"

#include <QAction>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>

TMaskEdit::TMaskEdit(const std::string& EditMask, QWidget* Parent)
    : QLineEdit(Parent), FEditMask(EditMask), FMask(ParseEditMask(EditMask)) {
    setInputMask(QString::fromStdString(QtInputMask(EditMask)));
    // The X shown for each character of a masked number.
    setStyleSheet("QLineEdit { lineedit-password-character: 88; }");
}

std::string TMaskEdit::Text() const {
    // A masked display shows X everywhere; the text without blanks still holds the entry.
    if (echoMode() != QLineEdit::Normal) return MaskFieldText(FMask, MaskDisplayText(FMask, text().toStdString()));
    return MaskFieldText(FMask, displayText().toStdString());
}

std::string TMaskEdit::Value() const {
    const std::string text = Text();
    return text == EmptyText() ? std::string() : text;
}

void TMaskEdit::SetText(const std::string& Value) {
    setText(QString::fromStdString(MaskDisplayText(FMask, Value)));
    setModified(false);
}

void TMaskEdit::Clear() {
    clear();
    setModified(false);
}

bool TMaskEdit::Validate() const { return MaskTextComplete(FMask, displayText().toStdString()); }

void TMaskEdit::SetMasked(bool Value) { setEchoMode(Value ? QLineEdit::Password : QLineEdit::Normal); }

void TMaskEdit::keyPressEvent(QKeyEvent* E) {
    // Esc abandons the changes made since the field was entered; only an unchanged field
    // lets Esc reach the form.
    if (E->key() == Qt::Key_Escape && E->modifiers() == Qt::NoModifier && isModified()) {
        setText(FTextAtEntry);
        setModified(false);
        E->accept();
        return;
    }
    // The text before the first change is what Esc goes back to.
    if (!isModified()) FTextAtEntry = text();
    QLineEdit::keyPressEvent(E);
}

namespace {

QIcon EllipsisIcon() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    for (int x : {3, 7, 11}) p.drawEllipse(QPointF(x + 0.5, 11.5), 1.3, 1.3);
    return QIcon(pm);
}

}  // namespace

TComboEdit::TComboEdit(QWidget* Parent) : QLineEdit(Parent) {
    FButton = addAction(EllipsisIcon(), QLineEdit::TrailingPosition);
    FButton->setToolTip("Select State");
    connect(FButton, &QAction::triggered, this, [this] {
        if (OnButtonClick) OnButtonClick();
    });
}
