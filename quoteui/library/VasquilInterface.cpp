// The exports of the library Vasquil over the one TtsVasquil instance.
#include "quoteui/library/VasquilExports.h"

#include "foundation/WinUIGen.h"
#include "platform/Exceptions.h"
#include "platform/ExportGuard.h"
#include "platform/QtMessageService.h"
#include "quoteui/library/Vasquil.h"

namespace {

// The one instance between tsVasquilStart and tsVasquilStop.
TtsVasquil* gVasquil = nullptr;

// Thrown by Guarded when an export runs before tsVasquilStart or after tsVasquilStop, so that
// export ends with its Fail value instead of reaching a missing instance.
class EVasquilNotStarted : public Exception {
public:
    EVasquilNotStarted() : Exception("The quote forms library is not started (tsVasquilStart).") {}
};

// The one error box that every export here hands to GuardExport or GuardExportVoid, with
// ShowErrorMessage as the routine that shows it.
constexpr TExportErrorBox kVasquilBox{"VASQUIL.DLL Error: ", "unknown error", ShowErrorMessage};

// Clears the global before the delete, so while the destructor runs any export finds no instance
// and throws EVasquilNotStarted rather than using a half-destroyed object. With no instance it
// deletes a null pointer and does nothing, which makes a second stop or a first start harmless.
void StopInstance() {
    TtsVasquil* instance = gVasquil;
    gVasquil = nullptr;
    delete instance;
}

// Unloading a started library frees the instance as tsVasquilStop does. Nothing it frees is
// a window, and no box may be shown then either: the host's windows (or its QApplication)
// may be gone already, so messages go to standard error. The object is made on the first
// start, after what the start loaded, so at the process's end it goes before those.
struct TUnitFinalization {
    // Runs only when the host never called tsVasquilStop; otherwise the global is already null and
    // nothing is done.
    ~TUnitFinalization() {
        if (!gVasquil) return;
        // The console service lives only in this scope, so it must be unset again before the scope
        // ends or the message service would keep a dangling pointer.
        TConsoleMessageService console;
        SetMessageService(&console);
        // An exception leaving a static destructor at process end would terminate the process, so
        // any failure here is dropped.
        try {
            StopInstance();
        } catch (...) {}
        SetMessageService(nullptr);
    }
};

// Called on every start, but the function-local static is built only on the first call, so exactly
// one finalizer exists however often the library is restarted.
void ArmFinalization() { static TUnitFinalization finalization; }

// Turns a null argument into an Exception that names it: What "client" gives "No client was
// passed." Inside Guarded this ends the export with its Fail value.
template <class T>
T* Required(T* Object, const char* What) {
    if (!Object) throw Exception(std::string("No ") + What + " was passed.");
    return Object;
}

// Runs an export's work on the started instance; every failure is shown and gives Fail.
template <class R, class F>
R Guarded(R Fail, F&& Work) noexcept {
    // The steps keep this order: the message service is registered first so even the not-started
    // error can be shown, then the instance is checked, the host window activated, and only then
    // the work runs on the instance.
    return GuardExport(kVasquilBox, Fail, [&]() -> R {
        // The box is a Qt box on the host's QApplication, also before the library was started.
        RegisterQtMessageService();
        if (!gVasquil) throw EVasquilNotStarted();
        gVasquil->ActivateHostWindow();
        return Work(*gVasquil);
    });
}

// Lets void work use Guarded: 0 serves as both the Fail value and the discarded result.
template <class F>
void GuardedVoid(F&& Work) noexcept {
    Guarded(0, [&](TtsVasquil& v) {
        Work(v);
        return 0;
    });
}

}  // namespace

extern "C" {

// Any earlier instance is freed first, so a repeated start replaces it. If the constructor throws,
// the global stays null and the finalizer is not armed.
TESS_EXPORT void TESS_STDCALL tsVasquilStart(void* AppHandle) {
    GuardExportVoid(kVasquilBox, [&] {
        RegisterQtMessageService();
        StopInstance();
        gVasquil = new TtsVasquil(static_cast<QWidget*>(AppHandle));
        ArmFinalization();
    });
}

// Unlike the other exports this one does not go through Guarded, so stopping a library that was
// never started is not an error.
TESS_EXPORT void TESS_STDCALL tsVasquilStop() {
    GuardExportVoid(kVasquilBox, [] { StopInstance(); });
}

// Both failure and a library that is not started return 0.
TESS_EXPORT int32_t TESS_STDCALL tsSelectSavedQuote() {
    return Guarded<int32_t>(0, [](TtsVasquil& v) { return v.SelectQuote(); });
}

TESS_EXPORT int32_t TESS_STDCALL tsSearchSelectSavedQuote(const std::string& sID, const std::string& sLast,
                                                          const std::string& sFirst) {
    return Guarded<int32_t>(0, [&](TtsVasquil& v) { return v.SearchSelectQuote(sID, sLast, sFirst); });
}

TESS_EXPORT void TESS_STDCALL tsBrowseQuotes() {
    GuardedVoid([](TtsVasquil& v) {
        v.BrowseQuotes();
        ShowInfoMessage("Browse Quotes Not Implemented");
    });
}

TESS_EXPORT int32_t TESS_STDCALL tsSelectSavedClient() {
    return Guarded<int32_t>(0, [](TtsVasquil& v) { return v.SelectClient(); });
}

TESS_EXPORT void TESS_STDCALL tsBrowseClients() {
    GuardedVoid([](TtsVasquil& v) { v.BrowseClients(); });
}

// bAutoCase is in and out: a null pointer reads as false and gets nothing back. The value is
// written back only when ViewClient returns normally, so after an exception *bAutoCase keeps its
// old value.
TESS_EXPORT bool TESS_STDCALL tsViewClientInfo(TCustInfo* oClient, bool* bAutoCase) {
    return Guarded(false, [&](TtsVasquil& v) {
        bool autoCase = bAutoCase ? *bAutoCase : false;
        const bool ok = v.ViewClient(Required(oClient, "client"), autoCase);
        if (bAutoCase) *bAutoCase = autoCase;
        return ok;
    });
}

TESS_EXPORT bool TESS_STDCALL tsViewQuoteInfo(TQuoteInfo* oQuoteInfo) {
    return Guarded(false, [&](TtsVasquil& v) { return v.ViewQuote(Required(oQuoteInfo, "quote")); });
}

// Fails with -1, not 0 as the select exports do. nViewPage goes to ViewClientQuote after autoCase,
// not in the order of this export's parameters.
TESS_EXPORT int32_t TESS_STDCALL tsViewClientQuoteInfo(TKvyRatingClient* oClient, TQuoteInfo* oQuoteInfo,
                                                       int32_t nViewPage, bool* bAutoCase) {
    return Guarded<int32_t>(-1, [&](TtsVasquil& v) {
        bool autoCase = bAutoCase ? *bAutoCase : false;
        const int32_t r =
            v.ViewClientQuote(Required(oClient, "client"), Required(oQuoteInfo, "quote"), autoCase, nViewPage);
        if (bAutoCase) *bAutoCase = autoCase;
        return r;
    });
}

TESS_EXPORT int32_t TESS_STDCALL tsViewClientQuoteInfo_Cloud(TKvyRatingClient* oClient, TQuoteInfo* oQuoteInfo,
                                                             int32_t nViewPage, bool* bAutoCase) {
    return Guarded<int32_t>(-1, [&](TtsVasquil& v) {
        bool autoCase = bAutoCase ? *bAutoCase : false;
        const int32_t r =
            v.ViewClientQuote_Cloud(Required(oClient, "client"), Required(oQuoteInfo, "quote"), autoCase, nViewPage);
        if (bAutoCase) *bAutoCase = autoCase;
        return r;
    });
}

// nDefaultExportID follows the same in-and-out rule as bAutoCase: a null pointer reads as 0, and
// the value is written back only after ViewExportQuote returns normally.
TESS_EXPORT bool TESS_STDCALL tsViewExportQuoteInfo(TKvyRatingClient* oClient, TQuoteInfo* oQuoteInfo,
                                                    TIntegrationItem* oIntItem, int32_t /*nViewPage*/,
                                                    const std::string& sIntDefDataPath, int32_t* nDefaultExportID,
                                                    bool* bAutoCase) {
    return Guarded(false, [&](TtsVasquil& v) {
        bool autoCase = bAutoCase ? *bAutoCase : false;
        int32_t exportID = nDefaultExportID ? *nDefaultExportID : 0;
        const bool ok = v.ViewExportQuote(Required(oClient, "client"), Required(oQuoteInfo, "quote"),
                                          Required(oIntItem, "integration item"), sIntDefDataPath, exportID, autoCase);
        if (bAutoCase) *bAutoCase = autoCase;
        if (nDefaultExportID) *nDefaultExportID = exportID;
        return ok;
    });
}

TESS_EXPORT void TESS_STDCALL tsEnableSelectFilter(bool Value) {
    GuardedVoid([&](TtsVasquil& v) { v.SetSelectFilterEnabled(Value); });
}

TESS_EXPORT bool TESS_STDCALL tsSaveQuoteAs(TCustInfo* oClient, TQuoteInfo* oQuoteInfo, bool* bAutoCase) {
    return Guarded(false, [&](TtsVasquil& v) {
        bool autoCase = bAutoCase ? *bAutoCase : false;
        const bool ok = v.SaveQuoteAs(Required(oClient, "client"), Required(oQuoteInfo, "quote"), autoCase);
        if (bAutoCase) *bAutoCase = autoCase;
        return ok;
    });
}

}  // extern "C"
