/*
 * Builds the export panel: a sorted combo of in-use integration items, the folder and file-name
 * edits, a default checkbox, Explore/Create, and shortcut and settings controls. Each combo entry
 * carries a pointer to its item in FIntegrations. Edits change that item and are written back
 * through UpdateItem. FSetting is raised while the frame changes its own controls, so that its
 * handlers ignore those changes. The expected order is SetIntegrationDefDataPath, then
 * LoadExportOptions, then SetDefaultExportType, which ends in SetExportType. That last call
 * enables the edits, fills them and decides which shortcut and settings controls appear. Programs
 * are started only after checks for existence and for who can change them.
 */
#include "quoteui/quotes/frameExportInfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/GenRoutines.h"
#include "foundation/WinUIGen.h"
#include "platform/AgencyFiles.h"
#include "platform/FixedFolders.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "appinfo/Intgrini.h"
#include "quoteui/controls/kvyForm.h"
#include "quoteui/quotes/QuoteFormsLogic.h"
#include "quoteui/quotes/kvyShell.h"

namespace {

// This is the role under which each entry holds its item pointer. insertItem in LoadExportOptions
// stores its QVariant under Qt::UserRole, so this role must stay equal to it.
constexpr int kItemRole = Qt::UserRole;

// The macro's expansion upper-cases what follows it, as the definitions have always been read;
// the program is then found, started and shown under its real spelling on disk.
std::string ExpandAgainstProgramFolder(const std::string& Path) {
    return LocatePath(ExpandRelativePath(Path, ProgramFolder()));
}

// A settings or program path as written in the definitions: folder part and file part
// split at the last separator of either kind.
std::pair<std::string, std::string> SplitPath(const std::string& Path) {
    // For example, "a\b/c.exe" gives the last separator at 3 and so the pair {"a\b/", "c.exe"}. A
    // name with no separator gives an empty folder part.
    size_t at = Path.find_last_of("/\\");
    if (at == std::string::npos) return {"", Path};
    return {Path.substr(0, at + 1), Path.substr(at + 1)};
}

}  // namespace

TExportInfoFrame::TExportInfoFrame(QWidget* Parent)
    : QWidget(Parent), FIntegrations(std::make_unique<TIntegrations>("")) {
    setObjectName("frameExportInfo");
    cboExportType = new QComboBox(this);
    cboExportType->setObjectName("cboExportType");
    cboExportType->setMinimumWidth(260);
    chkExportDefault = new QCheckBox("Default Export Type", this);
    chkExportDefault->setObjectName("chkExportDefault");
    editExportPath = new QLineEdit(this);
    editExportPath->setObjectName("editExportPath");
    btnBrowsePath = new QToolButton(this);
    btnBrowsePath->setObjectName("btnBrowsePath");
    btnBrowsePath->setText("...");
    btnBrowsePath->setToolTip("Browse for the export folder");
    editExportFileName = new QLineEdit(this);
    editExportFileName->setObjectName("editExportFileName");
    btnExplore = new QPushButton("&Explore", this);
    btnExplore->setObjectName("btnExplore");
    btnCreateShortcut = new QPushButton("Create", this);
    btnCreateShortcut->setObjectName("btnCreateShortcut");
    btnCreateShortcut->setToolTip("Create a desktop shortcut to the integration program");
    lblSC = new QLabel("Shortcut Info", this);
    lblSC->setObjectName("lblSC");
    editSCInfo = new QLineEdit(this);
    editSCInfo->setObjectName("editSCInfo");
    editSCInfo->setReadOnly(true);
    btnSettings = new QPushButton("Settings", this);
    btnSettings->setObjectName("btnSettings");
    btnSettings->setToolTip("Show Settings");
    // These four controls stay hidden until SetExportType decides, per item, whether the shortcut
    // row and the Settings button apply.
    for (QWidget* w : {static_cast<QWidget*>(lblSC), static_cast<QWidget*>(editSCInfo),
                       static_cast<QWidget*>(btnCreateShortcut), static_cast<QWidget*>(btnSettings)})
        w->hide();

    auto* typeLabel = new QLabel("Export &Type", this);
    typeLabel->setBuddy(cboExportType);
    auto* pathLabel = new QLabel("Export &Folder", this);
    pathLabel->setBuddy(editExportPath);
    auto* fileLabel = new QLabel("File &Name", this);
    fileLabel->setBuddy(editExportFileName);
    auto* g = new QGridLayout(this);
    g->setContentsMargins(8, 8, 8, 8);
    g->addWidget(typeLabel, 0, 0);
    g->addWidget(cboExportType, 1, 0, 1, 2);
    g->addWidget(chkExportDefault, 1, 2);
    g->addWidget(btnSettings, 1, 3);
    g->addWidget(pathLabel, 2, 0);
    g->addWidget(editExportPath, 3, 0, 1, 2);
    g->addWidget(btnBrowsePath, 3, 2, Qt::AlignLeft);
    g->addWidget(btnExplore, 3, 3);
    g->addWidget(fileLabel, 4, 0);
    g->addWidget(editExportFileName, 5, 0, 1, 2);
    g->addWidget(lblSC, 6, 0);
    g->addWidget(editSCInfo, 7, 0, 1, 3);
    g->addWidget(btnCreateShortcut, 7, 3);
    g->setColumnStretch(1, 1);
    g->setRowStretch(8, 1);

    // This turns a member-function pointer into a slot that runs the handler through RunGuarded.
    auto guarded = [this](auto f) { return [this, f] { RunGuarded([this, f] { (this->*f)(); }); }; };
    connect(cboExportType, &QComboBox::currentIndexChanged, this, [this] {
        // Clearing, filling and selecting by the frame itself emit currentIndexChanged too;
        // FSetting keeps those from reaching cboExportTypeChange.
        if (FSetting) return;
        RunGuarded([this] { cboExportTypeChange(); });
    });
    // The folder and file name are written back once the user leaves the edit.
    connect(editExportPath, &QLineEdit::editingFinished, this, guarded(&TExportInfoFrame::editExportPathExit));
    connect(editExportFileName, &QLineEdit::editingFinished, this, guarded(&TExportInfoFrame::editExportFileNameExit));
    connect(chkExportDefault, &QCheckBox::clicked, this, guarded(&TExportInfoFrame::chkExportDefaultClick));
    connect(btnExplore, &QPushButton::clicked, this, guarded(&TExportInfoFrame::btnExploreClick));
    connect(btnCreateShortcut, &QPushButton::clicked, this, guarded(&TExportInfoFrame::btnCreateShortcutClick));
    connect(btnSettings, &QPushButton::clicked, this, guarded(&TExportInfoFrame::btnSettingsClick));
    connect(btnBrowsePath, &QToolButton::clicked, this, [this] {
        QString start = QString::fromStdString(RemoveBackslash(editExportPath->text().toStdString()));
        QString folder = QFileDialog::getExistingDirectory(this, "Export Folder", start);
        // A cancelled folder dialog returns an empty string and leaves the path as it was.
        if (folder.isEmpty()) return;
        editExportPath->setText(folder);
        // setText does not emit editingFinished, so the chosen folder is passed through the same
        // exit handler that typing uses.
        RunGuarded([this] { editExportPathExit(); });
    });
    connect(editSCInfo, &QLineEdit::selectionChanged, this, [] {});
}

TExportInfoFrame::~TExportInfoFrame() = default;

void TExportInfoFrame::SetIntegrationDefDataPath(const std::string& Value) {
    // An unchanged path skips SetDataPath on the definitions.
    if (Value == FIntegrationDefDataPath) return;
    FIntegrationDefDataPath = Value;
    FIntegrations->SetDataPath(Value);
}

int TExportInfoFrame::LoadExportOptions() {
    // FSetting covers the clear and the inserts below, which would otherwise fire the type-change
    // handler.
    FSetting = true;
    cboExportType->clear();
    for (int i = 0; i < FIntegrations->Count(); ++i) {
        TIntegrationItem* item = FIntegrations->GetItemByIndex(i);
        // Items not in use, or with FLOBIndicator equal to 1, are left out of the list.
        if (!item->FInUse || item->FLOBIndicator == 1) continue;
        const QString text = QString::fromStdString(item->FDescription);
        int at = 0;
        // This is an insertion sort that ignores case, and a new entry goes after any equal text.
        // For example, with "Alpha" and "beta" already listed, "Beta" compares greater than
        // "Alpha" and equal to "beta", so at becomes 2 and it is added last.
        while (at < cboExportType->count() &&
               QString::compare(cboExportType->itemText(at), text, Qt::CaseInsensitive) <= 0)
            ++at;
        // The entry keeps the item's address, so the entry is only meaningful while FIntegrations
        // keeps that item.
        cboExportType->insertItem(at, text, QVariant::fromValue(reinterpret_cast<quintptr>(item)));
    }
    FSetting = false;
    return cboExportType->count();
}

TIntegrationItem* TExportInfoFrame::GetSelectedIntegrationItem() const {
    // With no selection the result is null, and every caller checks for that.
    if (cboExportType->currentIndex() < 0) return nullptr;
    return reinterpret_cast<TIntegrationItem*>(cboExportType->currentData(kItemRole).value<quintptr>());
}

bool TExportInfoFrame::SetDefaultExportType() {
    std::vector<int32_t> ids;
    // The IDs are collected in combo order, so a position in ids is also the combo index.
    for (int i = 0; i < cboExportType->count(); ++i)
        ids.push_back(
            reinterpret_cast<TIntegrationItem*>(cboExportType->itemData(i, kItemRole).value<quintptr>())->FID);
    // An empty list selects nothing and reports false.
    if (ids.empty()) return false;
    // With no known type or ID, the default ID becomes the candidate that ResolveExportID weighs
    // against the listed IDs.
    if (FeExportType == 0 || FExportID == 0) FExportID = FDefaultExportID;
    FExportID = ResolveExportID(FeExportType, FExportID, FDefaultExportID, ids);
    FSetting = true;
    // FSetting stops this selection from running cboExportTypeChange; SetExportType is then called
    // directly below.
    cboExportType->setCurrentIndex(static_cast<int>(std::find(ids.begin(), ids.end(), FExportID) - ids.begin()));
    FSetting = false;
    SetExportType(FExportID);
    return true;
}

// The button's caption records whether the folder existed at this check. ExportFolderDoesNOTExist
// and btnExploreClick both read that caption.
void TExportInfoFrame::UpdateExploreButton() {
    const bool exists = DirectoryExists(editExportPath->text().toStdString());
    btnExplore->setText(exists ? "&Explore" : "&Create");
    btnExplore->setToolTip(exists ? "Open the export folder" : "Create the export folder");
    btnExplore->setEnabled(editExportPath->isEnabled());
}

std::string TExportInfoFrame::ResolvedProgramPath(const TIntegrationItem& Item) {
    // This overload resolves the program named in the shared definitions, not the one from the
    // user's settings.
    return ResolvedProgramPath(Item.FCallTSDesktopProgramName);
}

std::string TExportInfoFrame::ResolvedProgramPath(const std::string& Program) {
    // Only the folder part goes through expansion; the file name is kept as written.
    auto [folder, file] = SplitPath(Program);
    std::string expanded = ExpandAgainstProgramFolder(folder);
    // A separator is appended only to a non-empty expanded folder, so an empty folder leaves the
    // file name as it stands for LocatePath.
    if (!expanded.empty()) AddBackslash(expanded);
    return LocatePath(expanded + file);
}

void TExportInfoFrame::SetExportType(int32_t ID) {
    FSetting = true;
    // The guard lowers FSetting on every way out of this method, including the early return with
    // no item and any exception.
    struct TReset {
        bool& flag;
        ~TReset() { flag = false; }
    } reset{FSetting};
    // The checkbox compares the requested ID with the default even when no item ends up selected.
    chkExportDefault->setChecked(ID == FDefaultExportID);
    FsExportDesc = cboExportType->currentText().toStdString();
    TIntegrationItem* item = GetSelectedIntegrationItem();
    if (!item) return;
    FExportID = item->FID;
    FeExportType = item->FType;

    editExportPath->setEnabled(!item->FExportFilePathNoEdit);
    editExportFileName->setEnabled(!item->FExportFileNameNoEdit);
    // A file name that cannot be edited shows a placeholder text. Types 2 and 3 below overwrite
    // it.
    if (!editExportFileName->isEnabled()) editExportFileName->setText("Automatically Generated");
    // Type 2 fills both edits from the item whether or not they are enabled, and type 3 shows
    // "N/A" in both. Any other type refreshes only the enabled edits, so a disabled edit keeps its
    // text.
    if (item->FType == 2) {
        editExportPath->setText(QString::fromStdString(item->FExportFilePath));
        editExportFileName->setText(QString::fromStdString(item->FExportFileName));
    } else if (item->FType == 3) {
        editExportPath->setText("N/A");
        editExportFileName->setText("N/A");
    } else {
        if (editExportPath->isEnabled()) editExportPath->setText(QString::fromStdString(item->FExportFilePath));
        if (editExportFileName->isEnabled()) editExportFileName->setText(QString::fromStdString(item->FExportFileName));
    }
    UpdateExploreButton();

    // What the shortcut would start: the program the user's own settings name wins over the
    // shared definitions' (which are only shown, and refused when Create is pressed).
    const TIntegrationProgram desk = FIntegrations->DesktopProgram(*item);
    // The user's own program is used when DesktopProgram gives no refusal and names a program.
    const bool own = desk.Refusal.empty() && !desk.Program.empty();
    const std::string program = own ? desk.Program : item->FCallTSDesktopProgramName;
    const std::string params = own ? desk.Parameters : item->FCallTSDesktopParameters;
    // The shortcut row appears only when there is both a program and a link name. Create is shown
    // only while that link does not yet exist.
    const bool shortcut = !program.empty() && !item->FDesktopLinkName.empty();
    lblSC->setVisible(shortcut);
    editSCInfo->setVisible(shortcut);
    btnCreateShortcut->setVisible(shortcut && !kvyShell::ShortcutExists(item->FDesktopLinkName));
    // For example, a program that resolves to C:\x\a.exe with parameters "-q" is shown as
    // "C:\x\a.exe" in quotes, followed by -q.
    std::string sc = "\"" + ResolvedProgramPath(program) + "\"";
    if (!params.empty()) sc += " " + params;
    editSCInfo->setText(QString::fromStdString(sc));
    btnSettings->setVisible(item->FUserSettings);
}

void TExportInfoFrame::cboExportTypeChange() {
    // OnExportTypeChange runs even when no item is selected.
    if (TIntegrationItem* item = GetSelectedIntegrationItem()) SetExportType(item->FID);
    if (OnExportTypeChange) OnExportTypeChange();
}

void TExportInfoFrame::editExportPathExit() {
    // Changes made by SetExportType itself are not written back.
    if (FSetting) return;
    TIntegrationItem* item = GetSelectedIntegrationItem();
    // A blank path is refused before any other check, and focus goes back to the edit; nothing is
    // written.
    if (editExportPath->text().isEmpty()) {
        ShowMessageBox("Integration file path cannot be blank!", TMsgDlgType::mtWarning);
        editExportPath->setFocus();
        return;
    }
    if (!item || item->FType == 3 || !editExportPath->isEnabled()) return;
    std::string path = editExportPath->text().toStdString();
    // AddBackslash is applied before the comparison, so the typed text is compared in the same
    // form as the stored path. The normalised text is also shown back in the edit.
    AddBackslash(path);
    if (path == item->FExportFilePath) {
        UpdateExploreButton();
        return;
    }
    item->FExportFilePath = path;
    editExportPath->setText(QString::fromStdString(path));
    UpdateExploreButton();
    // The definitions are written only when the path actually changed.
    FIntegrations->UpdateItem(*item);
}

void TExportInfoFrame::editExportFileNameExit() {
    if (FSetting) return;
    TIntegrationItem* item = GetSelectedIntegrationItem();
    if (!item || !editExportFileName->isEnabled() || item->FType == 3) return;
    const std::string name = editExportFileName->text().toStdString();
    // An unchanged name causes no write.
    if (name == item->FExportFileName) return;
    item->FExportFileName = name;
    FIntegrations->UpdateItem(*item);
}

void TExportInfoFrame::chkExportDefaultClick() {
    if (FSetting) return;
    // Checking the box makes the current type the default. Unchecking it leaves FDefaultExportID
    // as it was.
    if (chkExportDefault->isChecked()) FDefaultExportID = FExportID;
}

std::string TExportInfoFrame::GetExportFile() const {
    // This is a plain join of the two edits, so it relies on the folder already ending in a
    // separator, as editExportPathExit leaves it.
    return editExportPath->text().toStdString() + editExportFileName->text().toStdString();
}

bool TExportInfoFrame::ExportFolderDoesNOTExist() const {
    // The answer reflects the last UpdateExploreButton or CreateExportFolder, not a fresh look at
    // the disk.
    return btnExplore->text() == "&Create" && btnExplore->isEnabled();
}

void TExportInfoFrame::CheckToCreateExportFolder() {
    TIntegrationItem* item = GetSelectedIntegrationItem();
    // With no selected item, the description saved by the last SetExportType is used instead.
    const std::string desc = item ? item->FDescription : FsExportDesc;
    if (ConfirmYesNo("The specified integration path for " + desc +
                     " does not exist. \n\nWould you like to create it now?"))
        CreateExportFolder();
}

void TExportInfoFrame::CreateExportFolder() {
    const std::string folder = RemoveBackslash(editExportPath->text().toStdString());
    // One level, as the user typed it: the parent must exist.
    std::string error;
    // An existing folder is accepted as it is. A failed creation throws with the system error
    // text, and the caption then stays Create.
    if (!DirectoryExists(folder) && !SafeMakeNewFolder(folder, 0777, &error))
        throw Exception("Cannot create the folder " + folder + ": " + std::strerror(errno));
    btnExplore->setText("&Explore");
}

void TExportInfoFrame::btnExploreClick() {
    if (btnExplore->text() == "&Create") {
        CreateExportFolder();
        return;
    }
    // The export folder is named by the shared definitions: it is only ever opened as a folder,
    // never started, whatever stands there by the time the button is pressed.
    const std::string folder = LocatePath(editExportPath->text().toStdString());
    if (!DirectoryExists(folder)) {
        ShowMessageBox("The export folder " + folder + " does not exist.", TMsgDlgType::mtError);
        UpdateExploreButton();
        return;
    }
    // The trailing delimiter makes the path open as a folder.
    const TProcessResult r = OpenDocument(IncludeTrailingPathDelimiter(folder));
    if (!r.started) ShowMessageBox("Cannot open the folder " + folder + ": " + r.error, TMsgDlgType::mtError);
}

namespace {

// Empty when Program may be started: no other account can change the file or the folders above
// it (a bare name is found on the user's own PATH). Otherwise the message to show.
std::string ProgramRefusal(const std::string& What, const std::string& Program) {
    // A name without '/' is allowed with no ownership check.
    if (Program.find('/') == std::string::npos) return "";
    std::string why;
    // OnlyUserCanChange fills why when it refuses.
    if (OnlyUserCanChange(Program, &why)) return "";
    return "The " + What + " " + Program + " is not started: " + why +
           " Only a program that no other account can change is started.";
}

}  // namespace

void TExportInfoFrame::btnCreateShortcutClick() {
    TIntegrationItem* item = GetSelectedIntegrationItem();
    if (!item) return;
    const TIntegrationProgram desk = FIntegrations->DesktopProgram(*item);
    // The checks run in this order: the settings' refusal, the program's existence, then who can
    // change it. Only after all three pass is the shortcut created.
    if (!desk.Refusal.empty()) {
        ShowMessageBox("Cannot create shortcut.\n\n" + desk.Refusal, TMsgDlgType::mtError);
        return;
    }
    const std::string program = ResolvedProgramPath(desk.Program);
    // An empty program is also reported as missing, with its resolved path in the message.
    if (desk.Program.empty() || !FileExists(program)) {
        ShowMessageBox("Cannot create shortcut.\n\n" + program + " does not exist!", TMsgDlgType::mtError);
        return;
    }
    if (const std::string refused = ProgramRefusal("desktop program", program); !refused.empty()) {
        ShowMessageBox("Cannot create shortcut.\n\n" + refused, TMsgDlgType::mtError);
        return;
    }
    kvyShell::CreateShortcut(program, desk.Parameters, item->FDesktopLinkName);
    ShowMessageBox("Shortcut to " + program + " created and added to desktop", TMsgDlgType::mtInformation);
    // The Create button hides once the link is found on the desktop.
    btnCreateShortcut->setVisible(!kvyShell::ShortcutExists(item->FDesktopLinkName));
}

void TExportInfoFrame::btnSettingsClick() {
    TIntegrationItem* item = GetSelectedIntegrationItem();
    if (!item) return;
    const TIntegrationProgram settings = FIntegrations->SettingsProgram(*item);
    if (!settings.Refusal.empty()) {
        ShowMessageBox(settings.Refusal, TMsgDlgType::mtError);
        return;
    }
    // With no settings program configured, the click does nothing.
    if (settings.Program.empty()) return;
    // The whole path is expanded here, unlike ResolvedProgramPath, which splits the folder from
    // the file first.
    const std::string program = ExpandAgainstProgramFolder(settings.Program);
    // Only a program that is there is started, with its parameters as an argument list.
    if (!FileExists(program)) {
        ShowMessageBox("Cannot start the settings program.\n\n" + program + " does not exist!", TMsgDlgType::mtError);
        return;
    }
    if (const std::string refused = ProgramRefusal("settings program", program); !refused.empty()) {
        ShowMessageBox(refused, TMsgDlgType::mtError);
        return;
    }
    // The parameters are split into separate arguments, and the program is started directly with
    // them.
    TProcessResult r = StartProcess(program, SplitCommandLine(settings.Parameters));
    if (!r.started) ShowMessageBox("Cannot start " + program + ": " + r.error, TMsgDlgType::mtError);
}
