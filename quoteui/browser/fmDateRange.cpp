/*
 * Runs the date range dialog: four radio buttons pick Before, After, Range or Clear, and rdoClick
 * moves the two date pickers inside one grid so that only the pickers the checked kind needs are
 * shown, in that kind's row. ShowDateRangeDialog loads the caller's kind, named range and dates
 * into the form, arranges it once with rdoClick(nullptr), and on OK writes the choice back. A
 * named range reaches the pickers through ApplyNamedRange when the user picks it in cboRanges, and
 * PickerChanged turns the list back to the custom entry when a date is edited. FApplyingRange
 * keeps these two from undoing each other. Dates cross between the suite's day numbers and QDate
 * by counting whole days from 30 Dec 1899.
 */
#include "quoteui/browser/fmDateRange.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

#include "quoteui/browser/LoadQuoteLogic.h"

namespace {
// Day number 0: both conversions count whole days from this date, so day 45000 is
// kDayZero.addDays(45000) and converts back to 45000.
const QDate kDayZero(1899, 12, 30);
// Grid rows of the Before, After and Range buttons; rdoClick puts the visible picker in the row of
// the checked button.
constexpr int kRowBefore = 0;
constexpr int kRowAfter = 1;
constexpr int kRowRange = 2;
}  // namespace

// Drops the time of day by flooring: 2.75 becomes day 2, and -0.5 becomes day -1, one day before
// kDayZero.
QDate DateTimeToQDate(TDateTime Value) { return kDayZero.addDays(static_cast<qint64>(std::floor(Value))); }
// Gives a whole number of days, so a date read back from a picker never carries a time part.
TDateTime QDateToDateTime(const QDate& Value) { return static_cast<TDateTime>(kDayZero.daysTo(Value)); }

// Builds the widgets with Before checked and the named-range list disabled; the picker placement
// set here is only a start, since rdoClick moves the pickers before ShowDateRangeDialog shows the
// form.
TDateRangeForm::TDateRangeForm(QWidget* Owner) : TkvyForm(Owner) {
    setObjectName("DateRangeForm");
    setWindowTitle("Select Date Range");
    rdoBefore = new QRadioButton("Before", this);
    rdoBefore->setObjectName("rdoBefore");
    rdoAfter = new QRadioButton("After", this);
    rdoAfter->setObjectName("rdoAfter");
    rdoRange = new QRadioButton("Range", this);
    rdoRange->setObjectName("rdoRange");
    rdoClear = new QRadioButton("Clear", this);
    rdoClear->setObjectName("rdoClear");
    rdoBefore->setChecked(true);
    const auto picker = [this](const char* Name) {
        auto* d = new QDateEdit(this);
        d->setObjectName(Name);
        d->setCalendarPopup(true);
        d->setDisplayFormat("MM/dd/yyyy");
        d->setMinimumWidth(110);
        return d;
    };
    dateStart = picker("dateStart");
    dateEnd = picker("dateEnd");
    lblDescriptor = new QLabel("To", this);
    lblDescriptor->setObjectName("lblDescriptor");
    cboRanges = new QComboBox(this);
    cboRanges->setObjectName("cboRanges");
    cboRanges->setEnabled(false);
    MakeOkCancelButtons(this, btnOk, btnCancel);

    // Column 0 holds the buttons, columns 1 and 3 the start and end pickers of a range with the
    // "To" label in column 2 between them, and row 4 the named-range list across columns 1 to 3;
    // both pickers begin in row 0, column 1 until rdoClick places them.
    FGrid = new QGridLayout;
    FGrid->setHorizontalSpacing(8);
    FGrid->addWidget(rdoBefore, kRowBefore, 0);
    FGrid->addWidget(rdoAfter, kRowAfter, 0);
    FGrid->addWidget(rdoRange, kRowRange, 0);
    FGrid->addWidget(rdoClear, 3, 0);
    FGrid->addWidget(dateStart, kRowBefore, 1);
    FGrid->addWidget(lblDescriptor, kRowRange, 2);
    FGrid->addWidget(dateEnd, kRowBefore, 1);
    FGrid->addWidget(cboRanges, 4, 1, 1, 3);
    FGrid->setColumnMinimumWidth(1, 120);
    FGrid->setColumnMinimumWidth(3, 120);
    auto* buttons = OkCancelRow(btnOk, btnCancel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(FGrid);
    top->addLayout(buttons);

    // Each button passes itself as Sender, which rdoClick uses only to decide whether focus moves.
    for (QRadioButton* r : {rdoBefore, rdoAfter, rdoRange, rdoClear})
        Connect(r, &QRadioButton::clicked, [this, r] { rdoClick(r); });
    // activated fires only on a user's pick, not on setCurrentIndex, so SelectNamedRange and
    // PickerChanged never replace the dates through this connection.
    Connect(cboRanges, &QComboBox::activated, [this] { ApplyNamedRange(); });
    Connect(dateStart, &QDateEdit::dateChanged, [this] { PickerChanged(); });
    Connect(dateEnd, &QDateEdit::dateChanged, [this] { PickerChanged(); });
    Connect(btnOk, &QPushButton::clicked, [this] { SetModalResult(mrOk); });
    Connect(btnCancel, &QPushButton::clicked, [this] { SetModalResult(mrCancel); });
}

// Item data is 0 for the custom entry and 1..9 for the named ranges; NamedRange and
// SelectNamedRange look entries up by this data, not by their position.
void TDateRangeForm::FormCreate() {
    SetWidgetColor(this, kFormColor);
    cboRanges->clear();
    cboRanges->addItem("Custom Date Range", 0);
    for (int i = 1; i <= kNamedRangeCount; ++i) cboRanges->addItem(QString::fromStdString(DateRangeName(i)), i);
    cboRanges->setCurrentIndex(0);
}

// First resets to the state shared by all kinds, then places the pickers: Range shows both in row
// 2; Before and After show only dateEnd, in their own row, which is why ShowDateRangeDialog shows
// and reads the After date through dateEnd; Clear hides both.
void TDateRangeForm::rdoClick(QRadioButton* Sender) {
    lblDescriptor->hide();
    dateEnd->show();
    cboRanges->setEnabled(false);
    FGrid->removeWidget(dateEnd);
    if (rdoRange->isChecked()) {
        // A start of day 0, which ShowDateRangeDialog passes in for a Before range, would show 30
        // Dec 1899, so today is put there instead.
        if (QDateToDateTime(dateStart->date()) == 0) dateStart->setDate(DateTimeToQDate(Today()));
        FGrid->removeWidget(dateStart);
        FGrid->addWidget(dateStart, kRowRange, 1);
        dateStart->show();
        lblDescriptor->show();
        cboRanges->setEnabled(true);
        FGrid->addWidget(dateEnd, kRowRange, 3);
    } else {
        dateStart->hide();
        if (rdoClear->isChecked()) {
            dateEnd->hide();
            FGrid->addWidget(dateEnd, kRowBefore, 1);
        } else {
            FGrid->addWidget(dateEnd, rdoAfter->isChecked() ? kRowAfter : kRowBefore, 1);
        }
        // Focus moves only on a user's click; the nullptr call from ShowDateRangeDialog leaves it
        // where it is.
        if (Sender && isVisible() && dateEnd->isVisible()) dateEnd->setFocus();
    }
}

// The custom entry (0) makes NamedDateRange return false and leaves the pickers as they are.
// FApplyingRange is raised around the two setDate calls because each may emit dateChanged, and
// PickerChanged would otherwise reset the list to Custom right after the pick.
void TDateRangeForm::ApplyNamedRange() {
    TDateTime start = 0, end = 0;
    if (!NamedDateRange(NamedRange(), Today(), start, end)) return;
    FApplyingRange = true;
    dateStart->setDate(DateTimeToQDate(start));
    dateEnd->setDate(DateTimeToQDate(end));
    FApplyingRange = false;
}

void TDateRangeForm::PickerChanged() {
    // A date typed or picked by hand makes the range a custom one again.
    if (!FApplyingRange && cboRanges->currentIndex() != 0) cboRanges->setCurrentIndex(0);
}

// A value with no entry, such as -1, keeps the current entry; setCurrentIndex does not emit
// activated, so the pickers keep their dates.
void TDateRangeForm::SelectNamedRange(int Value) {
    const int i = cboRanges->findData(Value);
    if (i >= 0) cboRanges->setCurrentIndex(i);
}

// 0 while the custom entry is current.
int TDateRangeForm::NamedRange() const { return cboRanges->currentData().toInt(); }
TDateTime TDateRangeForm::StartDate() const { return QDateToDateTime(dateStart->date()); }
TDateTime TDateRangeForm::EndDate() const { return QDateToDateTime(dateEnd->date()); }
void TDateRangeForm::SetStartDate(TDateTime Value) { dateStart->setDate(DateTimeToQDate(Value)); }
void TDateRangeForm::SetEndDate(TDateTime Value) { dateEnd->setDate(DateTimeToQDate(Value)); }

// Kind 0, or any value not handled below, leaves Before checked from the constructor. On OK each
// kind fills the outputs its own way: Before gives start 0 and the picked end; After gives the
// picked date as start and end 0; Clear gives kind 0 with both dates today; Range gives both
// pickers and the named range (0 for custom). Named is -1 for every kind but Range.
bool ShowDateRangeDialog(int& Kind, int& Named, TDateTime& StartDate, TDateTime& EndDate) {
    bool result = false;
    {
        auto form = MakeForm<TDateRangeForm>(QApplication::activeWindow());
        form->SetStartDate(StartDate);
        form->SetEndDate(EndDate);
        if (Kind == kRangeBefore) {
            form->rdoBefore->setChecked(true);
        } else if (Kind == kRangeAfter) {
            form->rdoAfter->setChecked(true);
            // The After date goes into dateEnd, the only picker shown for After.
            form->SetEndDate(StartDate);
        } else if (Kind == kRangeBetween) {
            form->rdoRange->setChecked(true);
            // The stored dates stand; the name is only shown.
            if (Named > 0) form->SelectNamedRange(Named);
        }
        // Lays out the pickers for the preset kind before the dialog is shown.
        form->rdoClick(nullptr);
        if (form->ShowModal() == mrOk) {
            result = true;
            if (form->rdoBefore->isChecked()) {
                Kind = kRangeBefore;
                Named = -1;
                StartDate = 0;
                EndDate = form->EndDate();
            } else if (form->rdoAfter->isChecked()) {
                Kind = kRangeAfter;
                Named = -1;
                StartDate = form->EndDate();
                EndDate = 0;
            } else if (form->rdoClear->isChecked()) {
                Kind = kRangeNone;
                Named = -1;
                StartDate = Today();
                EndDate = Today();
            } else {
                Kind = kRangeBetween;
                Named = form->NamedRange();
                StartDate = form->StartDate();
                EndDate = form->EndDate();
            }
        }
    }
    // Runs once the form's scope has ended, so pending events are handled before the caller
    // continues.
    QApplication::processEvents();
    return result;
}
