#pragma once
// The object behind the exports of the library Vasquil: the application object, the client
// and quote access over its folders and the last-name filter that every list shares. Each
// export calls one operation on the one instance.
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

#include "appinfo/Kvyapp.h"

class TClientDBAccess;
class TCustInfo;
class TIntegrationItem;
class TKvyRatingClient;
class TQDBAccess;
class TQuoteInfo;
class TSelectFilter;

class TtsVasquil {
public:
    // AppHandle: the host's window, owner of the library's forms (may be nullptr).
    explicit TtsVasquil(QWidget* AppHandle);
    ~TtsVasquil();
    TtsVasquil(const TtsVasquil&) = delete;
    TtsVasquil& operator=(const TtsVasquil&) = delete;

    void BrowseQuotes() {}
    int32_t SelectQuote();
    int32_t SearchSelectQuote(const std::string& sID, const std::string& sLast, const std::string& sFirst);
    void SetSelectFilterEnabled(bool Value);
    void BrowseClients();
    int32_t SelectClient();
    bool ViewClient(TCustInfo* oClient, bool& bAutoCase);
    bool ViewQuote(TQuoteInfo* oQuoteInfo);
    int32_t ViewClientQuote(TKvyRatingClient* oClient, TQuoteInfo* oQuoteInfo, bool& bAutoCase, int nViewPage);
    int32_t ViewClientQuote_Cloud(TKvyRatingClient* oClient, TQuoteInfo* oQuoteInfo, bool& bAutoCase, int nViewPage);
    bool ViewExportQuote(TKvyRatingClient* oClient, TQuoteInfo* oQuoteInfo, TIntegrationItem* oIntItem,
                         const std::string& sIntDefDataPath, int32_t& nDefaultExportID, bool& bAutoCase);
    bool SaveQuoteAs(TCustInfo* oClient, TQuoteInfo* oQuoteInfo, bool& bAutoCase);

    // The select-client callbacks of the information forms.
    bool SelectClientData(TCustInfo* oClient);
    bool SelectQuoteClientData(TCustInfo* oClient);
    int32_t SelectQuoteClientId();

    // The agency contacts are read again when their table changed since they were loaded.
    void RememberUsersFileAge();
    int64_t GetUsersFileAge() const;
    void RefreshAgencyContacts();

    // Makes the host's window the active one, so the forms that open over the active window
    // belong to it.
    void ActivateHostWindow() const;
    QWidget* AppHandle() const { return FAppHandle.data(); }
    TKVYApp& AppInfo() { return *FAppInfo; }
    TSelectFilter& Filter() { return *FSelectFilter; }

private:
    // The last-name prompt under Title when the filter is enabled; false when cancelled.
    bool NamePrompt(const std::string& Title);
    int32_t ShowQuoteBrowser(const std::string& sID, const std::string& sLast, const std::string& sFirst);

    QPointer<QWidget> FAppHandle;
    TAppInfoPtr<TKVYApp> FAppInfo;
    std::unique_ptr<TClientDBAccess> FClientDB;
    std::unique_ptr<TQDBAccess> FQuoteDB;
    int64_t FUsersFileAge = 0;
    std::unique_ptr<TSelectFilter> FSelectFilter;
};
