/*
 * Shows the start-up dialog a program needs when its agency data folder cannot be used, and
 * reports back whether the program may go on. AgencyFolderReady checks Choice.LookedIn first and
 * only builds the dialog when that check reports a problem. The dialog's choose and sample buttons
 * run ChooseClick and SampleClick. These validate through the TAgencyFolderChoice copy and show
 * any failure in the problem label via Say. On success they set FDataFolder before accept. SetBusy
 * and the reject override keep the window open and its buttons off while a sample agency is being
 * made.
 */
#include "platform/FirstStartQt.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "platform/QtProgram.h"

namespace {

// Selectable so the text can be copied. Word wrap makes the label's height depend on the window
// width, which the constructor's sizing and FitWords account for.
QLabel* WrappedLabel(const QString& Text, QWidget* Parent) {
    auto* label = new QLabel(Text, Parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A path on a line of its own, read-only and selectable, so that it is never broken inside.
QLineEdit* PathLine(const std::string& Path, QWidget* Parent) {
    auto* line = new QLineEdit(QString::fromStdString(Path), Parent);
    line->setReadOnly(true);
    // Puts the cursor at the start so a path longer than the field shows its beginning.
    line->setCursorPosition(0);
    return line;
}

}  // namespace

TAgencyFolderDialog::TAgencyFolderDialog(TAgencyFolderChoice Choice, const std::string& Problem, QWidget* Parent)
    : QDialog(Parent), FChoice(std::move(Choice)) {
    setObjectName("AgencyFolderDialog");
    setWindowTitle("Agency Data Folder");
    // The default chooser, set before any button can reach ChooseClick, so a replacement assigned
    // after construction is the one used.
    ChooseFolder = [](QWidget* Owner, const QString& Start) {
        return QFileDialog::getExistingDirectory(Owner, "Choose the Agency's Data Folder", Start);
    };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(18, 16, 18, 12);
    outer->setSpacing(8);

    auto* heading = WrappedLabel("The agency's data folder is needed to go on.", this);
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    heading->setFont(bold);
    outer->addWidget(heading);

    outer->addWidget(WrappedLabel("The Tessarin programs look for the agency's clients and saved quotes in:", this));
    FEdtLookedIn = PathLine(FChoice.LookedIn, this);
    FEdtLookedIn->setObjectName("edtLookedIn");
    outer->addWidget(FEdtLookedIn);
    FLblProblem = WrappedLabel("", this);
    FLblProblem->setObjectName("lblProblem");
    outer->addWidget(FLblProblem);
    // Failure true shows Problem in red; an empty Problem hides the label instead.
    Say(Problem, true);

    outer->addSpacing(6);
    auto* choose = WrappedLabel(
        "If the agency keeps its data on this computer or on the network, choose its data folder: the folder that "
        "holds qtfolder.def. The choice is kept in the file below for all the Tessarin programs.",
        this);
    outer->addWidget(choose);
    auto* settings = PathLine(FChoice.SettingsFile, this);
    settings->setObjectName("edtSettingsFile");
    outer->addWidget(settings);
    outer->addWidget(WrappedLabel(
        "To try the programs first, make a sample agency with made-up clients and quotes in this folder:", this));
    auto* sample = PathLine(FChoice.SampleFolder, this);
    sample->setObjectName("edtSampleFolder");
    outer->addWidget(sample);
    outer->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    FBtnChoose = new QPushButton("&Choose Data Folder...", this);
    FBtnChoose->setObjectName("btnChoose");
    // Default button, so Enter runs the folder chooser.
    FBtnChoose->setDefault(true);
    FBtnSample = new QPushButton("Make a &Sample Agency", this);
    FBtnSample->setObjectName("btnSample");
    FBtnQuit = new QPushButton("&Quit", this);
    FBtnQuit->setObjectName("btnQuit");
    buttons->addWidget(FBtnChoose);
    buttons->addWidget(FBtnSample);
    buttons->addStretch(1);
    buttons->addWidget(FBtnQuit);
    outer->addLayout(buttons);

    connect(FBtnChoose, &QPushButton::clicked, this, [this] { ChooseClick(); });
    connect(FBtnSample, &QPushButton::clicked, this, [this] { SampleClick(); });
    // Quit goes through reject, so the busy check in the override covers both the button and
    // Escape.
    connect(FBtnQuit, &QPushButton::clicked, this, &QDialog::reject);

    // Wide enough for the usual folder names on one line, cut to the screen when it is smaller,
    // and as tall as its wrapped words need at that width.
    const int line = fontMetrics().height();
    const QSize room = ScreenRoom(this);
    // E.g. line height 16 gives 608; on a screen 500 wide the width is 500 and the minimum
    // min(448, 500) = 448. An empty screen size keeps 608.
    const int width = room.isEmpty() ? 38 * line : std::min(38 * line, room.width());
    setMinimumWidth(std::min(28 * line, width));
    // Height is taken for that width so every wrapped label fits without scrolling.
    PlaceOnScreen(*this, QSize(width, layout()->totalHeightForWidth(width)));
}

void TAgencyFolderDialog::FitWords() {
    // Only grows. A shorter message later leaves the window as tall as before.
    const int wanted = layout()->totalHeightForWidth(width());
    if (wanted > height()) resize(width(), wanted);
}

void TAgencyFolderDialog::Say(const std::string& Text, bool Failure) {
    FLblProblem->setText(QString::fromStdString(Text));
    // An empty style sheet returns the label to the normal colour.
    FLblProblem->setStyleSheet(Failure ? "color: #a00000;" : "");
    FLblProblem->setVisible(!Text.empty());
    FitWords();
}

void TAgencyFolderDialog::reject() {
    // Not while the sample is being made: the window stays until the sample maker has ended.
    if (!FBusy) QDialog::reject();
}

void TAgencyFolderDialog::SetBusy(bool Busy) {
    FBusy = Busy;
    // Disabling Quit and setting FBusy together block every way out while busy.
    for (QPushButton* b : {FBtnChoose, FBtnSample, FBtnQuit}) b->setEnabled(!Busy);
    // Qt stacks override cursors, so each SetBusy(true) must be matched by one SetBusy(false), as
    // SampleClick does.
    if (Busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TAgencyFolderDialog::ChooseClick() {
    // The chooser opens at the nearest folder above the one looked in that is there.
    QString start = QDir::cleanPath(QString::fromStdString(FChoice.LookedIn));
    while (!QFileInfo(start).isDir() && start != "/") start = QFileInfo(start).path();
    const QString picked = ChooseFolder(this, start);
    // Cancelled: the dialog stays open and its message is unchanged.
    if (picked.isEmpty()) return;
    std::string folder = picked.toStdString();
    // The folder is given the trailing '/' the suite's other folder names carry; picked is
    // non-empty here, so back() is valid.
    if (folder.back() != '/') folder += '/';
    // Checked before Use stores anything, so an unusable folder is never kept.
    if (const std::string problem = FChoice.Problem(folder); !problem.empty()) {
        Say("The folder " + folder + " cannot be used. " + problem, true);
        return;
    }
    std::string error;
    if (!FChoice.Use(folder, &error)) {
        Say(error, true);
        return;
    }
    // Set only on success, before accept, so DataFolder() is valid once exec returns Accepted.
    FDataFolder = folder;
    accept();
}

void TAgencyFolderDialog::SampleClick() {
    Say("Making a sample agency in " + FChoice.SampleFolder + " ...", false);
    SetBusy(true);
    std::string error;
    // Runs synchronously on this thread. SetBusy(false) follows on both outcomes, so the cursor is
    // restored before an error is shown.
    const bool made = FChoice.MakeSample(&error);
    SetBusy(false);
    if (!made) {
        Say(error, true);
        return;
    }
    // The data folder is the Data/ subfolder of the sample, appended directly to SampleFolder.
    FDataFolder = FChoice.SampleFolder + "Data/";
    accept();
}

bool AgencyFolderReady(const TAgencyFolderChoice& Choice, QWidget* Parent) {
    const std::string problem = Choice.Problem(Choice.LookedIn);
    // A usable folder returns at once with no window and nothing printed.
    if (problem.empty()) return true;
    std::fprintf(stderr, "%s: the agency data folder %s cannot be used. %s\n",
                 QCoreApplication::applicationName().toLocal8Bit().constData(), Choice.LookedIn.c_str(),
                 problem.c_str());
    // The dialog works on its own copy of Choice.
    TAgencyFolderDialog dialog(Choice, problem, Parent);
    // Quit, Escape or closing the window all reject, giving false.
    if (dialog.exec() != QDialog::Accepted) return false;
    std::fprintf(stderr, "%s: the agency data folder is now %s\n",
                 QCoreApplication::applicationName().toLocal8Bit().constData(), dialog.DataFolder().c_str());
    return true;
}
