#include "appcore/AppDBObjs.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "foundation/GenRoutines.h"
#include "platform/AgencyFiles.h"
#include "platform/FileWrite.h"
#include "platform/Paths.h"
#include "tables/TableLease.h"

TAgencyContacts::TAgencyContacts(TCBDatabase* DB, const std::string& DataPath)
    : TDBItems(DB, DataPath, kAgencyContactsTable) {}

void TAgencyContacts::GetRecord(TKeyItem* oItem) {
    auto* contact = static_cast<TAgencyContact*>(oItem);
    TCBTable& t = *FDataSource;
    contact->SetKey(t.GetIntegerField("Key"));
    contact->SetFirstName(Trim(t.GetStringField("FName")));
    contact->SetLastName(Trim(t.GetStringField("LName")));
}

void TAgencyContacts::SetRecord(TKeyItem* oItem) {
    auto* contact = static_cast<TAgencyContact*>(oItem);
    TCBTable& t = *FDataSource;
    t.SetIntegerField(contact->Key(), "Key");
    t.SetStringField(contact->FirstName(), "FName");
    t.SetStringField(contact->LastName(), "LName");
}

std::unique_ptr<TKeyItem> TAgencyContacts::CreateItemObject() { return std::make_unique<TAgencyContact>(); }

TAgencyContact* TAgencyContacts::GetByIndex(int Index) const {
    return static_cast<TAgencyContact*>(FList.GetByIndex(Index));
}

std::string TAgencyContacts::GetNameByKey(int32_t Key) const {
    auto* contact = static_cast<TAgencyContact*>(FList.GetByKey(Key));
    return contact ? contact->FullName() : std::string();
}

namespace {

// A work folder beside the table, removed with its content when the pack is over.
class TPackFolder {
public:
    explicit TPackFolder(const std::string& Beside) {
        std::string pattern = Beside + ".pack-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw ECBDBError("Cannot make a work folder in " + Beside + " to pack the table.");
        FPath = pattern + "/";
    }
    ~TPackFolder() {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

}  // namespace

void TAgencyContacts::PackTable() {
    if (!IsOpen()) RaiseTableNotOpen(*FDataSource, "TAgencyContacts.PackTable");
    TCBTable& table = *FDataSource;
    // Deny writers for the whole pack, so no row written meanwhile can be lost by the rename.
    table.ReopenDenyWrite();
    try {
        const std::string dbf = table.ResolvedFileName();
        const std::string folder = ExtractFilePath(dbf);
        const std::string stem = dbf.substr(0, dbf.size() - ExtractFileExt(dbf).size());
        std::vector<std::string> files{dbf};
        for (const char* ext : {".mdx", ".dbt"}) {
            const std::string companion = LocatePath(stem + ext);
            if (FileExists(companion)) files.push_back(companion);
        }
        TPackFolder work(folder);
        for (const std::string& f : files) {
            std::string error;
            if (!SafeCopyFile(f, work.Path() + ExtractFileName(f), TCopyMode::NoOverwrite, &error))
                throw ECBDBError("Cannot copy " + f + " to pack it: " + error);
        }
        {
            TTableLease copy(*FoDB, ExtractFileName(dbf), work.Path(), TTableAccess::ReadWrite);
            copy->PackAndReindex();
            copy.Close();
        }
        for (const std::string& f : files)
            if (!SyncFile(work.Path() + ExtractFileName(f))) throw ECBDBError("Cannot write the packed copy of " + f);
        // The table file goes last: until then the old rows are all still in place.
        for (auto it = files.rbegin(); it != files.rend(); ++it) {
            if (std::rename((work.Path() + ExtractFileName(*it)).c_str(), it->c_str()) != 0)
                throw ECBDBError("Cannot replace " + *it + " by its packed copy.");
        }
        SyncFolder(folder);
    } catch (...) {
        table.RestoreAccessMode();
        throw;
    }
    table.RestoreAccessMode();
}

void FillAgencyContactsCombo(std::vector<std::pair<std::string, int32_t>>& Items, TAgencyContacts* Contacts) {
    Items.emplace_back("<None Specified>", 0);
    if (!Contacts) return;
    if (Contacts->Count() == 0) {
        Contacts->Load();
        Contacts->Close();
    }
    for (int i = 0; i < Contacts->Count(); ++i) {
        TAgencyContact* c = Contacts->GetByIndex(i);
        Items.emplace_back(c->FullName(), c->Key());
    }
}
