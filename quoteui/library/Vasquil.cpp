/*
 * Carries out the library's operations over one shared set of objects: an application object,
 * client and quote database accesses built from its data and quote paths, and a last-name select
 * filter. Before opening the quote browser, the quote views and the export and save-as forms, it
 * reloads the agency contacts if their table's modification time changed. Each list first runs an
 * optional last-name prompt that writes the upper-cased name into the shared filter. Forms that
 * need a client get a callback that runs the client list and then loads the chosen client through
 * the client access.
 */
#include "quoteui/library/Vasquil.h"

#include <QApplication>

#include <sys/stat.h>

#include "foundation/GenRoutines.h"
#include "platform/Paths.h"
#include "quotedb/Custlob.h"
#include "tables/AppDBObjs.h"
#include "quoteui/quotes/FMCLIENTQUOTEINFO.h"
#include "quoteui/lists/FmSelectFilterU.h"
#include "quoteui/browser/LoadQuote.h"
#include "appinfo/ObjSelectFilterU.h"
#include "quoteui/clients/fmClientInfo.h"
#include "quoteui/clients/fmClientList.h"
#include "quoteui/quotes/fmExportClientQuote.h"
#include "quoteui/quotes/fmQtSaveAs.h"
#include "quoteui/quotes/fmQuoteInfo.h"
#include "appinfo/qdbAccess.h"

namespace {
// The user-preferences key set on the application object and passed to every list form.
constexpr const char* kPreferencesKey = "Tessar.Ini";
}

// The database accesses are built from the application object's paths, so it must be created
// first; the contacts file age is recorded last so the first refresh does not reload them.
TtsVasquil::TtsVasquil(QWidget* AppHandle) : FAppHandle(AppHandle) {
    FAppInfo = TKVYApp::Create();
    FAppInfo->SetUserPreferencesKey(kPreferencesKey);
    FClientDB = std::make_unique<TClientDBAccess>(FAppInfo->DataPath(), FAppInfo->QuotePath());
    FQuoteDB = std::make_unique<TQDBAccess>(FAppInfo->DataPath(), FAppInfo->QuotePath());
    FSelectFilter = std::make_unique<TSelectFilter>();
    RememberUsersFileAge();
}

// Releases the database accesses, then the application object whose paths they were built from,
// and the filter last.
TtsVasquil::~TtsVasquil() {
    FQuoteDB.reset();
    FClientDB.reset();
    FAppInfo.reset();
    FSelectFilter.reset();
}

// FAppHandle is a QPointer, so it reads null once the host widget is destroyed; nothing changes
// while a modal form is active or the host window is hidden.
void TtsVasquil::ActivateHostWindow() const {
    QWidget* host = FAppHandle ? FAppHandle->window() : nullptr;
    if (!host || !host->isVisible() || QApplication::activeModalWidget()) return;
    if (QApplication::activeWindow() != host) QApplication::setActiveWindow(host);
}

// ---------------------------------------------------------------- agency contacts

int64_t TtsVasquil::GetUsersFileAge() const {
    // Returns 0 when there is no contacts object or the file cannot be stat'ed; otherwise the
    // modification time in nanoseconds, e.g. 2 s and 5 ns gives 2000000005.
    TAgencyContacts* users = FAppInfo->Users();
    if (!users) return 0;
    const std::string file = LocatePath(FAppInfo->DataPath() + kAgencyContactsTable);
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void TtsVasquil::RememberUsersFileAge() { FUsersFileAge = GetUsersFileAge(); }

// Reloads only when the age differs from the remembered one. If Load throws, the table is closed
// and the old age is kept, so the next call tries again.
void TtsVasquil::RefreshAgencyContacts() {
    const int64_t age = GetUsersFileAge();
    if (age == FUsersFileAge) return;
    TAgencyContacts* users = FAppInfo->Users();
    users->Open();
    try {
        users->Load();
    } catch (...) {
        try {
            users->Close();
        } catch (...) {}
        throw;
    }
    users->Close();
    FUsersFileAge = age;
}

// ---------------------------------------------------------------- lists

bool TtsVasquil::NamePrompt(const std::string& Title) {
    FSelectFilter->SetFormTitle(Title);
    // With the filter disabled the title is still set and no prompt is shown.
    if (!FSelectFilter->Enabled()) return true;
    std::string value = FSelectFilter->SeekString();
    if (!ShowSelectFilterPrompt(value, Title)) return false;
    FSelectFilter->SetSeekString(UpperCase(value));
    return true;
}

int32_t TtsVasquil::ShowQuoteBrowser(const std::string& sID, const std::string& sLast, const std::string& sFirst) {
    RefreshAgencyContacts();
    SetQuoteBrowserSearch(sID, sLast, sFirst);
    // Its destructor clears the browser search on every exit from this method, including the
    // cancelled prompt and exceptions.
    struct TClear {
        ~TClear() { ClearQuoteBrowserSearch(); }
    } clear;
    // The seek string is cleared so a name from an earlier list does not carry over; a given last
    // name then replaces the prompt.
    FSelectFilter->SetSeekString("");
    FSelectFilter->SetFormTitle("Client Quotes");
    if (FSelectFilter->Enabled()) {
        if (!sLast.empty())
            FSelectFilter->SetSeekString(UpperCase(sLast));
        else if (!NamePrompt("Client Quotes"))
            return -1;
    }
    // These out values from the browser form are not read afterwards.
    int clientID = 0;
    bool autoCase = false;
    return ShowQuoteBrowserForm(
        FAppInfo->UIDefFile(), kPreferencesKey, FAppInfo->Users(), FAppInfo->DataPath(), clientID, true,
        FSelectFilter.get(), [this](TCustInfo* c) { return SelectClientData(c); }, {}, {}, {}, autoCase, FQuoteDB.get(),
        FClientDB.get(), FAppHandle.data());
}

int32_t TtsVasquil::SelectQuote() { return ShowQuoteBrowser("", "", ""); }

int32_t TtsVasquil::SearchSelectQuote(const std::string& sID, const std::string& sLast, const std::string& sFirst) {
    return ShowQuoteBrowser(sID, sLast, sFirst);
}

int32_t TtsVasquil::SelectQuoteClientId() {
    RefreshAgencyContacts();
    // The search is cleared up front, so no earlier pre-search applies to this browser.
    ClearQuoteBrowserSearch();
    FSelectFilter->SetSeekString("");
    if (!NamePrompt("Client Quotes")) return -1;
    int clientID = -1;
    bool autoCase = false;
    const int result = ShowQuoteBrowserForm(
        FAppInfo->UIDefFile(), kPreferencesKey, FAppInfo->Users(), FAppInfo->DataPath(), clientID, false,
        FSelectFilter.get(), [this](TCustInfo* c) { return SelectClientData(c); }, {}, {}, {}, autoCase, FQuoteDB.get(),
        FClientDB.get(), QApplication::activeWindow());
    // clientID starts at -1 and is returned only when the form reports success.
    return result >= 0 ? clientID : -1;
}

void TtsVasquil::SetSelectFilterEnabled(bool Value) { FSelectFilter->SetEnabled(Value); }

int32_t TtsVasquil::SelectClient() {
    // The client list fills this record when a client is chosen; its id is the result.
    auto client = CreateRecord<TKvyRatingClient>();
    FSelectFilter->SetSeekString("");
    if (!NamePrompt("Clients")) return -1;
    bool autoCase = false;
    if (!ShowClientList(client.get(), FAppInfo->UIDefFile(), kPreferencesKey, FClientDB.get(), FQuoteDB.get(), vmSelect,
                        autoCase, {}, {}, {}, FSelectFilter.get()))
        return -1;
    return client->ClientID();
}

void TtsVasquil::BrowseClients() {
    if (!NamePrompt("Clients")) return;
    bool autoCase = false;
    ShowClientList(nullptr, FAppInfo->UIDefFile(), kPreferencesKey, FClientDB.get(), FQuoteDB.get(), vmBrowse, autoCase,
                   {}, {}, {}, FSelectFilter.get());
}

namespace {

// Loads the client of ClientID into oClient; the client access is closed again in every case.
bool LoadChosenClient(TClientDBAccess& Clients, int32_t ClientID, TCustInfo* oClient) {
    // A negative id, such as -1 from a cancelled list, returns false without opening the client
    // access.
    if (ClientID < 0) return false;
    Clients.Open();
    try {
        std::unique_ptr<TCustInfo> loaded = Clients.LoadClient(ClientID);
        // A missing client becomes an exception, so the catch below closes the access before
        // passing it on.
        if (!loaded) throw Exception("Client " + std::to_string(ClientID) + " could not be loaded.");
        oClient->Assign(*loaded);
    } catch (...) {
        try {
            Clients.Close();
        } catch (...) {}
        throw;
    }
    Clients.Close();
    return true;
}

}  // namespace

// Runs the client list, then loads the chosen client into oClient.
bool TtsVasquil::SelectClientData(TCustInfo* oClient) { return LoadChosenClient(*FClientDB, SelectClient(), oClient); }

bool TtsVasquil::SelectQuoteClientData(TCustInfo* oClient) {
    return LoadChosenClient(*FClientDB, SelectQuoteClientId(), oClient);
}

// ---------------------------------------------------------------- information forms

bool TtsVasquil::ViewClient(TCustInfo* oClient, bool& bAutoCase) {
    // The form can pick another client through the client list and load it into its client.
    return ShowClientInfo(oClient, bAutoCase, [this](TCustInfo* c) { return SelectClientData(c); });
}

bool TtsVasquil::ViewQuote(TQuoteInfo* oQuoteInfo) { return ShowQuoteInfo(oQuoteInfo, FAppInfo->Users()); }

int32_t TtsVasquil::ViewClientQuote(TKvyRatingClient* oClient, TQuoteInfo* oQuoteInfo, bool& bAutoCase, int nViewPage) {
    RefreshAgencyContacts();
    return ShowClientQuoteInfoLocal(
        oClient, oQuoteInfo, FAppInfo->Users(), FAppInfo->DataPath(), bAutoCase,
        [this](TCustInfo* c) { return SelectQuoteClientData(c); }, nViewPage);
}

int32_t TtsVasquil::ViewClientQuote_Cloud(TKvyRatingClient* oClient, TQuoteInfo* oQuoteInfo, bool& bAutoCase,
                                          int nViewPage) {
    RefreshAgencyContacts();
    return ShowClientQuoteInfoCloud(
        oClient, oQuoteInfo, FAppInfo->Users(), FAppInfo->DataPath(), bAutoCase,
        [this](TCustInfo* c) { return SelectQuoteClientData(c); }, nViewPage);
}

bool TtsVasquil::ViewExportQuote(TKvyRatingClient* oClient, TQuoteInfo* oQuoteInfo, TIntegrationItem* oIntItem,
                                 const std::string& sIntDefDataPath, int32_t& nDefaultExportID, bool& bAutoCase) {
    RefreshAgencyContacts();
    // The form takes the item by reference, so a null pointer is refused before the form is shown.
    if (!oIntItem) throw Exception("No integration item was passed.");
    return ShowExportClientQuote(oClient, oQuoteInfo, FAppInfo->Users(), FAppInfo->DataPath(), *oIntItem, bAutoCase,
                                 nDefaultExportID, sIntDefDataPath,
                                 [this](TCustInfo* c) { return SelectClientData(c); });
}

bool TtsVasquil::SaveQuoteAs(TCustInfo* oClient, TQuoteInfo* oQuoteInfo, bool& bAutoCase) {
    RefreshAgencyContacts();
    // The save-as form opens the client and quote forms the way the exports do.
    TQuoteSaveAsViews views;
    // These views route the form's requests back through ViewClient and ViewQuote, so the
    // information forms open the same way as in direct calls.
    views.ViewClientInfo = [this](TCustInfo& Client, bool& AutoCase) { return ViewClient(&Client, AutoCase); };
    views.ViewQuoteInfo = [this](TQuoteInfo& Quote) { return ViewQuote(&Quote); };
    return ShowQuoteSaveAs(
        oClient, oQuoteInfo, bAutoCase, [this](TCustInfo* c) { return SelectClientData(c); }, std::move(views));
}
