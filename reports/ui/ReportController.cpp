#include "reports/ui/ReportController.h"

#include <sys/stat.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <cerrno>

#include "foundation/GenRoutines.h"
#include "platform/AgencyFiles.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "reports/ui/fLdrOutput.h"
#include "reports/ui/fLdrQuery.h"

TReportController::TReportController(const TLdrFolders& Folders, QWidget* MainWindow)
    : TLdrSession(Folders), FMainWindow(MainWindow) {}

TReportController::~TReportController() = default;

TfrmLdrOutput* TReportController::RunStoredReport(const TStoredReportInfo& Info, int Style, bool SaveToUser) {
    TStoredReports& file = StoredReportsOf(Info);
    if (!file.QueryExists(Info)) return nullptr;
    auto report = NewReport(Info);
    try {
        if (!file.LoadQuery(Info, *report)) return nullptr;
    } catch (const ELdrError& e) {
        // A stored report that cannot be taken as it stands (a condition on a column its
        // table lacks) is not run: the box says why.
        MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
        return nullptr;
    }
    report->SaveToUser = SaveToUser;
    if (Style == 1) report->SummaryMode = true;
    if (Style == 2) report->SummaryMode = false;
    return ShowOutput(std::move(report), false);
}

TfrmLdrOutput* TReportController::RunUserReport(const TStoredReportInfo& Info, int Style) {
    return RunStoredReport(Info, Style, false);
}

TfrmLdrOutput* TReportController::RunNewReport(TStoredReportInfo& Info) {
    auto report = NewReport(Info);
    TStoredReportInfo templ = Info;
    templ.QueryID = -1;
    TStoredReports& file = StoredReportsOf(Info);
    if (file.QueryExists(templ) && file.LoadQuery(templ, *report)) {
        report->Descriptor = Info;
        report->Descriptor.QueryID = 0;
    }
    if (!EditQuery(*report)) return nullptr;
    return ShowOutput(std::move(report), true);
}

TfrmLdrOutput* TReportController::ShowOutput(std::unique_ptr<TLdrReport> Report, bool Immediate) {
    MessageService().SetBusyCursor();
    auto* output = new TfrmLdrOutput(*this, std::move(Report), Immediate, FMainWindow);
    if (FLastOutput) {
        const int frame = FLastOutput->frameGeometry().height() - FLastOutput->height();
        output->move(FLastOutput->pos() + QPoint(24, frame));
    }
    FLastOutput = output;
    MessageService().SetDefaultCursor();
    output->show();
    return output;
}

std::unique_ptr<TLdrReport> TReportController::DrillDownReport(const TLdrReport& Report, const std::string& Group,
                                                               bool AllGroups) {
    auto clone = CloneReport(Report);
    if (AllGroups)
        clone->SetSortFieldFilter("");
    else
        clone->SetSortFieldGroup(Group);
    clone->SummaryMode = false;
    clone->Descriptor.Kind = rkUser;
    // Its category is the one it came from, which the user's file does not have: memorizing
    // gives it a place there.
    clone->SaveToUser = true;
    return clone;
}

bool TReportController::AskReportTitle(TLdrReport& Report, std::string& Title) {
    // A stored report proposes its own title; a new one the line of its one query item (the
    // "New Report" of its tree node is no title).
    Title.clear();
    if (Report.Descriptor.QueryID != 0)
        Title = Report.Descriptor.Title;
    else if (Report.QueryItems().size() == 1)
        Title = Report.QueryItems()[0]->GetDisplayText();
    bool ok = false;
    if (TitleAsker) {
        ok = TitleAsker(Title);
    } else {
        QInputDialog dialog(FMainWindow);
        dialog.setObjectName("frmMemorize");
        dialog.setWindowTitle("Memorize Report");
        dialog.setLabelText("Provide a Title for the Report");
        dialog.setTextValue(QString::fromStdString(Title));
        // Wide enough for its caption and a long title.
        dialog.setMinimumWidth(420);
        dialog.resize(std::max(420, dialog.sizeHint().width()), dialog.sizeHint().height());
        ok = dialog.exec() == QDialog::Accepted;
        Title = dialog.textValue().toStdString();
    }
    if (!ok) return false;
    if (Trim(Title).empty()) {
        MessageService().ShowMessage(TMsgDlgType::mtWarning, "A name is required in order to save the Report");
        return false;
    }
    return true;
}

bool TReportController::MemorizeReport(TLdrReport& Report) {
    std::string title;
    if (!AskReportTitle(Report, title)) return false;
    const TStoredReportInfo before = Report.Descriptor;
    const bool toUser = Report.SaveToUser;
    try {
        TStoredReports& user = StoredReports(rkUser);
        // A user report whose place the user's file does not have (a copy of another file's
        // report) goes where a report saved into the user's file goes.
        if (toUser || (Report.Descriptor.Kind == rkUser &&
                       !user.SubCategoryExists(Report.Descriptor.CategoryID, Report.Descriptor.SubCategoryID))) {
            TStoredReportInfo info = user.UserSaveTarget();
            info.SubCategoryTitle = info.Title;
            info.QueryID = 0;
            info.Kind = rkUser;
            Report.Descriptor = info;
        }
        Report.Descriptor.Title = title;
        StoredReportsOf(Report.Descriptor).SaveReport(Report);
    } catch (const std::exception& e) {
        // Nothing was saved: the report stays as it was, to be saved again.
        Report.Descriptor = before;
        Report.SaveToUser = toUser;
        MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
        return false;
    }
    Report.SaveToUser = false;
    if (TreesChanged) TreesChanged(Report.Descriptor, false, &Report);
    return true;
}

bool TReportController::EditQuery(TLdrReport& Report) {
    if (QueryEditor) return QueryEditor(Report);
    TfrmLdrQuery builder(Report, FMainWindow);
    return builder.Execute();
}

std::vector<TLdrField*> TReportController::ColumnChoices(const TLdrReport& Report) {
    // Every column the details show by default is offered, so each can be taken away and
    // brought back on its own (a column shown but not offered would vanish for good as soon
    // as any other was chosen).
    std::vector<TLdrField*> candidates;
    for (TLdrTable* t : Report.Tables())
        for (const auto& f : t->Fields)
            if (f->Output && f->SmallResultsIndex != 0) candidates.push_back(f.get());
    return candidates;
}

bool TReportController::ChooseColumns(TLdrReport& Report) {
    const std::vector<TLdrField*> candidates = ColumnChoices(Report);
    QDialog dialog(FMainWindow);
    dialog.setObjectName("frmMultiSelect");
    dialog.setWindowTitle("Columns to Show...");
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    list->setObjectName("lstItems");
    for (TLdrField* f : candidates) {
        auto* item = new QListWidgetItem(QString::fromStdString(f->Title), list);
        const bool on =
            Report.ChosenColumns.empty() ||
            std::find(Report.ChosenColumns.begin(), Report.ChosenColumns.end(), f) != Report.ChosenColumns.end();
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText("&Done");
    buttons->button(QDialogButtonBox::Cancel)->setText("&Cancel");
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return false;
    Report.ChosenColumns.clear();
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) Report.ChosenColumns.push_back(candidates[i]);
    return true;
}

void TReportController::FillDateList(std::vector<std::string>& Strings) {
    Strings.clear();
    FPickLists->CopyToStrings(TLdrPickListManager::RelativeDateList, Strings);
}

void TReportController::OpenQuote(int QuoteID) {
    const std::string program = FFolders.AppPath + "Brennick.exe";
    // The agency folder is shared: a program there that a colleague could have replaced would
    // run as this user.
    std::string why;
    struct stat st {};
    if (::lstat(LocatePath(program).c_str(), &st) != 0 && errno == ENOENT) {
        MessageService().ShowMessage(TMsgDlgType::mtError,
                                     "The quote cannot be opened: the rating program is not "
                                     "installed (" +
                                         program + " was not found).");
        return;
    }
    if (!OnlyUserCanChange(LocatePath(program), &why)) {
        MessageService().ShowMessage(TMsgDlgType::mtError,
                                     "The rating program " + program + " is not started: " + why +
                                         " Only a program that no other account can change is started.");
        return;
    }
    const TProcessResult r =
        StartProcess(program, SplitCommandLine("/Automation OpenQuote(" + std::to_string(QuoteID) + ")"));
    if (!r.started)
        MessageService().ShowMessage(
            TMsgDlgType::mtError,
            r.errorCode == ENOENT
                ? "The quote cannot be opened: the rating program is not installed (" + program + " was not found)."
                : "Could not start " + program + ": " + r.error);
}

void TReportController::OutputActivated(TfrmLdrOutput* Output) { FLastOutput = Output; }

TfrmLdrOutput* TReportController::LastOutput() const { return static_cast<TfrmLdrOutput*>(FLastOutput.data()); }

void TReportController::OutputClosed(TfrmLdrOutput* Output) {
    if (FLastOutput.data() == static_cast<QWidget*>(Output)) FLastOutput = nullptr;
    if (ReportClosed) ReportClosed(Output->Report());
}
