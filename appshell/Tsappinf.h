#pragma once
// The product's application object of the conversion and maintenance programs: the last
// class of the application chain. Its start-up (all inside TAppInfo::Create) loads the user
// preferences, defines and checks the folders, writes the version records, reads the agency
// profile and contacts, loads the rate books, selects the agency location, loads the
// application launcher and adds the add-on tools it finds, and binds the rating value lists;
// then it opens the quote and client access objects, which bind the quote database library.
//
//   auto app = TTessarinApp::Create(TTsProgram::Conversion, "", Progress);
//
// Every failure of a start-up step leaves Create as an exception.
#include <functional>
#include <memory>
#include <string>

#include "appshell/Agncprof.h"
#include "appshell/CompApp.h"
#include "appshell/KVapplch.h"
#include "appshell/TsProgram.h"
#include "appshell/Tsappusr.h"

class TFileAttachments;
class TkvyStickyNotes;
class TkvyValuesManager;
namespace ProgramQdb {
class TQDBAccess;
class TClientDBAccess;
}  // namespace ProgramQdb

// The maintenance program's daily rolling backup, given the quote folder and the data folder.
using TRollBackupRoutine = std::function<void(const std::string& QuotePath, const std::string& DataPath)>;

class TTessarinApp : public TKvyCompanyApp {
public:
    static constexpr const char* MassAutoDescription = "Tessarin - Massachusetts Auto";
    static constexpr const char* AcordViewerDescription = "ACORD Form Viewer";
    static constexpr const char* VinSearchDescription = "Search by VIN";

    TTessarinApp(TTsProgram Program, const std::string& sVersion, TAppLoadCallback Progress);
    ~TTessarinApp() override;

    static TAppInfoPtr<TTessarinApp> Create(TTsProgram Program, const std::string& sVersion = "",
                                            TAppLoadCallback Progress = nullptr) {
        return TAppInfo::Create<TTessarinApp>(Program, sVersion, std::move(Progress));
    }

    // The maintenance program registers its rolling backup once; every construction of its
    // application object then runs it after the access objects are open. Without one no
    // rolling backup is made.
    static void SetRollBackupRoutine(TRollBackupRoutine Routine);

    // ---- overrides
    void DefinePaths() override;
    void AfterDefinePaths() override;
    void FreeAppObjects() override;
    void Initialize() override;
    void LoadUserPreferences() override;
    void LoadAppSettings() override;

    TTsProgram Program() const { return FProgram; }
    TTsAppUser* UserPreferences() const { return static_cast<TTsAppUser*>(FUserPreferences.get()); }
    TAgencyProfile* AgencyProfile() const { return static_cast<TAgencyProfile*>(FAppSettings.get()); }
    TkvyAppLauncher* AppLauncher() const { return FAppLauncher.get(); }
    TFileAttachments* Attachments() const { return FAttachments.get(); }
    TkvyStickyNotes* StickyNotes() const { return FStickyNotes.get(); }
    TkvyValuesManager* ValuesManager() const { return FValuesManager.get(); }
    ProgramQdb::TQDBAccess* QuoteAccess() const { return FQuoteAccess.get(); }
    ProgramQdb::TClientDBAccess* ClientAccess() const { return FClientAccess.get(); }
    // The launcher entry of the older Massachusetts auto program (owned by the launcher).
    TAppContainer* MassAutoApp() const { return FMassAutoApp; }

    const std::string& AddOnPath() const { return FAddOnPath; }
    const std::string& AttachedFilesPath() const { return FAttachedFilesPath; }
    const std::string& HelpFile() const { return FHelpFile; }
    const std::string& RatingDefFile() const { return FRatingDefFile; }
    const std::string& KvyCarrowerFolder() const { return FKvyCarrowerFolder; }
    const std::string& KvyCarrowerProgram() const { return FKvyCarrowerProgram; }
    // The older auto program file; empty when that program is not installed.
    const std::string& MassAutoProgram() const { return FMassAutoProgram; }

    bool AcordViewerInstalled() const;
    bool KvyCarrowerExists() const;

protected:
    void AfterConstruction() override;

    std::string FindRatingDefFile() const;
    void LoadKvyCarrowerLocation();
    void MarkMassAutoBookInUse();
    void CheckForAddOns();
    void SelectAgencyLocation();
    std::string AcordViewerFile() const { return FAddOnPath + "Acord/Carrow.Exe"; }

    TTsProgram FProgram;
    std::unique_ptr<ProgramQdb::TQDBAccess> FQuoteAccess;
    std::unique_ptr<ProgramQdb::TClientDBAccess> FClientAccess;
    std::unique_ptr<TkvyStickyNotes> FStickyNotes;
    std::unique_ptr<TFileAttachments> FAttachments;
    std::unique_ptr<TkvyValuesManager> FValuesManager;
    std::unique_ptr<TkvyAppLauncher> FAppLauncher;
    TAppContainer* FMassAutoApp = nullptr;
    std::string FKvyCarrowerFolder;
    std::string FKvyCarrowerProgram;
    std::string FMassAutoProgram;
    std::string FAddOnPath;
    std::string FAttachedFilesPath;
    std::string FHelpFile;
    std::string FRatingDefFile;
};
