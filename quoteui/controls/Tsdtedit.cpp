/*
 * A line edit for a date with a calendar that drops down below it. The text is the date: Date
 * parses it, with 0 for empty or unreadable, and SetDate writes it, clearing it for 0. A pick in
 * the calendar writes the date and is reported as a user edit. On leaving focus CheckExit accepts
 * an empty or valid date and runs OnExit, or keeps focus with the text selected.
 */
#include "quoteui/controls/Tsdtedit.h"

#include <QAction>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "quoteui/controls/kvyForm.h"

TTSDateEdit::TTSDateEdit(QWidget* Parent) : QLineEdit(Parent) {
    setFixedHeight(21);
    setMinimumWidth(90);
    FPopup = new QWidget(this, Qt::Popup);
    auto* lay = new QVBoxLayout(FPopup);
    lay->setContentsMargins(0, 0, 0, 0);
    FCalendar = new QCalendarWidget(FPopup);
    FCalendar->setObjectName("Calendar");
    FCalendar->setFirstDayOfWeek(Qt::Sunday);
    FCalendar->setGridVisible(true);
    lay->addWidget(FCalendar);
    QAction* drop = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    drop->setObjectName("DropDown");
    connect(drop, &QAction::triggered, this, [this] { DropDown(); });
    // Setting text by code does not emit textEdited, so a pick marks the edit modified and emits
    // it as typing would.
    connect(FCalendar, &QCalendarWidget::clicked, this, [this](QDate d) {
        FPopup->hide();
        SetDate(EncodeDate(d.year(), d.month(), d.day()));
        // A pick is a change the user made.
        setModified(true);
        emit textEdited(text());
    });
}

TDateTime TTSDateEdit::Date() const {
    TDateTime value = 0;
    // Unreadable text gives 0, the same as an empty edit.
    if (!TryStrToDate(text().toStdString(), value)) return 0;
    return value;
}

void TTSDateEdit::SetDate(TDateTime Value) {
    setText(Value == 0 ? QString() : QString::fromStdString(DateToStr(Value)));
}

void TTSDateEdit::DropDown() {
    TDateTime value = Date();
    // An empty or unreadable text leaves the calendar's selection as it was.
    if (value != 0) {
        int y, m, d;
        DecodeDate(value, y, m, d);
        FCalendar->setSelectedDate(QDate(y, m, d));
    }
    FPopup->move(mapToGlobal(QPoint(0, height())));
    FPopup->show();
    FCalendar->setFocus();
}

void TTSDateEdit::SetCalendarColor(const QColor& Color) { SetWidgetColor(FCalendar, Color); }

bool TTSDateEdit::CheckExit() {
    std::string t = text().toStdString();
    std::string stripped;
    for (char c : t)
        if (c != FormatSettings().DateSeparator) stripped += c;
    // Text of only date separators and blanks counts as empty.
    if (AllowEmptyDate && Trim(stripped).empty()) {
        if (OnExit) OnExit();
        return true;
    }
    TDateTime value = 0;
    // An invalid date keeps focus here with the text selected and skips OnExit.
    if (!TryStrToDate(t, value)) {
        setFocus();
        selectAll();
        return false;
    }
    if (OnExit) OnExit();
    return true;
}

void TTSDateEdit::focusOutEvent(QFocusEvent* E) {
    QLineEdit::focusOutEvent(E);
    // Opening the calendar or another window is not leaving the edit.
    if (E->reason() == Qt::PopupFocusReason || E->reason() == Qt::ActiveWindowFocusReason || FInCheck) return;
    // FInCheck stops a focus-out arriving while the check runs from checking again.
    FInCheck = true;
    RunGuarded([this] { CheckExit(); });
    FInCheck = false;
}
