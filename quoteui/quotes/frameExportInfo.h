#pragma once
// The export panel of the quote export: the integration to export to (the in-use items of
// the agency's integration definitions), its folder and file name (written back to the
// definitions when an edit is left), the default export type, a desktop shortcut to the
// integration's program and its settings program.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TIntegrationItem;
class TIntegrations;

class TExportInfoFrame : public QWidget {
    Q_OBJECT

public:
    explicit TExportInfoFrame(QWidget* Parent = nullptr);
    ~TExportInfoFrame() override;

    // The integration the frame shows and the one marked as the default.
    void SetExportID(int32_t Value) { FExportID = Value; }
    int32_t DefaultExportID() const { return FDefaultExportID; }
    void SetDefaultExportID(int32_t Value) { FDefaultExportID = Value; }
    // The chosen integration's type (its IntegrationType).
    void SetIntegrationType(int Value) { FeExportType = Value; }

private:
    std::string FIntegrationDefDataPath;
    std::unique_ptr<TIntegrations> FIntegrations;
    std::string FsExportDesc;
    int32_t FExportID = -1;
    int32_t FDefaultExportID = -1;
    int FeExportType = 0;
    bool FSetting = false;

public:
    // Runs after every change of the export type (the form refreshes its notices).
    std::function<void()> OnExportTypeChange;

    void SetIntegrationDefDataPath(const std::string& Value);
    // Fills the export types (cleared first); the number of entries.
    int LoadExportOptions();
    // Selects the type to open on; false when there is none to select.
    bool SetDefaultExportType();
    void SetExportType(int32_t ID);
    TIntegrationItem* GetSelectedIntegrationItem() const;
    std::string GetExportFile() const;
    bool ExportFolderDoesNOTExist() const;
    void CheckToCreateExportFolder();
    void CreateExportFolder();

    // The integration program's path with "%Relative%" expanded against the program folder.
    static std::string ResolvedProgramPath(const TIntegrationItem& Item);
    static std::string ResolvedProgramPath(const std::string& Program);

    // Handlers.
    void cboExportTypeChange();
    void editExportPathExit();
    void editExportFileNameExit();
    void chkExportDefaultClick();
    void btnExploreClick();
    void btnCreateShortcutClick();
    void btnSettingsClick();

private:
    void UpdateExploreButton();
    QComboBox* cboExportType;
    QCheckBox* chkExportDefault;
    QLineEdit* editExportPath;
    QToolButton* btnBrowsePath;
    QLineEdit* editExportFileName;
    QPushButton* btnExplore;
    QPushButton* btnCreateShortcut;
    QLabel* lblSC;
    QLineEdit* editSCInfo;
    QPushButton* btnSettings;
};
