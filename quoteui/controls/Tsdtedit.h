#pragma once
// A date edit with a drop-down calendar. Leaving it checks the text: a text that is not a
// date in the short date format keeps the focus (with the text selected) and the exit
// handler does not run; an empty text passes only with AllowEmptyDate.
#include <QLineEdit>

#include <functional>

#include "foundation/GenRoutines.h"

class QCalendarWidget;
class QToolButton;

class TTSDateEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TTSDateEdit(QWidget* Parent = nullptr);

    bool AllowEmptyDate = false;
    // Runs after a successful exit check.
    std::function<void()> OnExit;

    // The date of the text; 0 when it is empty or not a date.
    TDateTime Date() const;
    // Shows the date in the short date format (empty for 0).
    void SetDate(TDateTime Value);
    // The exit check, as leaving the edit runs it; false when the focus stays.
    bool CheckExit();
    // Drops the calendar down (a pick there sets the text and marks the edit modified).
    void DropDown();
    QCalendarWidget* Calendar() const { return FCalendar; }
    void SetCalendarColor(const QColor& Color);

protected:
    void focusOutEvent(QFocusEvent* E) override;

private:
    QCalendarWidget* FCalendar = nullptr;
    QWidget* FPopup = nullptr;
    bool FInCheck = false;
};
