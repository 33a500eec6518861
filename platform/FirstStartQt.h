#pragma once
// The window every program of the suite shows at its start when the agency's data folder it
// looks in cannot be used: it says where the suite looks and why that fails, and offers the
// same three choices in every program: choose the agency's data folder with a folder chooser
// (kept for every program of the suite), make a sample agency to try the suite on, or quit.
#include <QDialog>
#include <QString>
#include <functional>
#include <string>

#include "platform/AgencyFolderChoice.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TAgencyFolderDialog : public QDialog {
public:
    // Problem: why Choice.LookedIn cannot be used.
    TAgencyFolderDialog(TAgencyFolderChoice Choice, const std::string& Problem, QWidget* Parent = nullptr);

    // Asks for a folder, starting in Start; an empty answer when the user cancelled. By default
    // the desktop's folder chooser; tests put their own answer in its place.
    std::function<QString(QWidget* Parent, const QString& Start)> ChooseFolder;

    // The data folder chosen or made, once the dialog was accepted.
    const std::string& DataFolder() const { return FDataFolder; }

    // Runs the choices as their buttons do.
    void ChooseClick();
    void SampleClick();

    void reject() override;

private:
    void Say(const std::string& Text, bool Failure);
    // Grows the window to the height its wrapped words need at its width.
    void FitWords();
    void SetBusy(bool Busy);

    TAgencyFolderChoice FChoice;
    std::string FDataFolder;
    bool FBusy = false;
    QLineEdit* FEdtLookedIn = nullptr;
    QLabel* FLblProblem = nullptr;
    QPushButton* FBtnChoose = nullptr;
    QPushButton* FBtnSample = nullptr;
    QPushButton* FBtnQuit = nullptr;
};

// True when the program can go on with the suite's data folder: Choice.LookedIn can be used,
// or the user chose another data folder or made a sample agency in the dialog. False when the
// user quit it.
bool AgencyFolderReady(const TAgencyFolderChoice& Choice, QWidget* Parent = nullptr);
