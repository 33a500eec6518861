#pragma once
// The date range dialog of the quote browser: before a date, after a date, between two
// dates (custom or one of the named ranges), or no date at all.
#include <QDate>

#include "foundation/GenRoutines.h"
#include "quoteui/controls/kvyForm.h"

class QComboBox;
class QDateEdit;
class QGridLayout;
class QLabel;
class QPushButton;
class QRadioButton;

class TDateRangeForm : public TkvyForm {
    Q_OBJECT

public:
    explicit TDateRangeForm(QWidget* Owner = nullptr);

    void FormCreate() override;
    // Arranges the pickers for the checked kind; Sender is the button clicked (nullptr when
    // the code arranges them).
    void rdoClick(QRadioButton* Sender);
    // Sets both pickers to the named range chosen in cboRanges.
    void ApplyNamedRange();
    void SelectNamedRange(int Value);
    int NamedRange() const;

    TDateTime StartDate() const;
    TDateTime EndDate() const;
    void SetStartDate(TDateTime Value);
    void SetEndDate(TDateTime Value);

private:
    friend bool ShowDateRangeDialog(int&, int&, TDateTime&, TDateTime&);
    QRadioButton* rdoBefore;
    QRadioButton* rdoAfter;
    QRadioButton* rdoRange;
    QRadioButton* rdoClear;
    QDateEdit* dateStart;
    QDateEdit* dateEnd;
    QLabel* lblDescriptor;
    QComboBox* cboRanges;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    void PickerChanged();
    QGridLayout* FGrid = nullptr;
    bool FApplyingRange = false;
};

// Shows the dialog over the range kind (1 Before, 2 After, 3 Range, 0 none), the named range
// and the two dates; on OK they hold the choice (see the kinds' rules) and the answer is true.
bool ShowDateRangeDialog(int& Kind, int& Named, TDateTime& StartDate, TDateTime& EndDate);

// Conversions between the suite's day numbers and the pickers' dates.
QDate DateTimeToQDate(TDateTime Value);
TDateTime QDateToDateTime(const QDate& Value);
