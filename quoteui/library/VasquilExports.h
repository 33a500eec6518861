#pragma once
// The exports of the library Vasquil, declared once for the library and every host that
// binds it (load libVasquil.so, look every name up). The list below gives each export's
// result, name and arguments in binding order; the declarations, the entry-point types, the
// name list and the binding table are all made from it, so caller and library cannot
// disagree.
//
// Conventions of every export:
// - The host's QApplication must exist before tsVasquilStart; every export runs on its GUI
//   thread and shows modal forms that belong to the host's window (AppHandle, a QWidget*).
// - Strings are UTF-8: const std::string& in. Objects cross by pointer; the host owns them,
//   the library reads and fills them in place and never frees them. A Boolean or Integer
//   that the form hands back travels as a pointer to the host's variable.
// - No exception leaves an export. A failure, or a call while the library is not started,
//   is shown as "VASQUIL.DLL Error: <message>" in a modal box and the export returns 0,
//   false or nothing; the client-quote forms return -1 then (0 means OK there).
// - tsVasquilStop frees what tsVasquilStart made, without touching any window. The library
//   stays loaded for the life of the process (unloading it changes nothing), so a host stops
//   it before it lets go of it.
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "platform/DynLib.h"
#include "platform/Export.h"

class TCustInfo;
class TQuoteInfo;
class TKvyRatingClient;
class TIntegrationItem;

// X(result, name, (arguments))
#define VASQUIL_EXPORT_LIST(X)                                                                                     \
    /* Starts the library over the host's window (a QWidget*, may be nullptr): the application object with the */  \
    /* preferences "Tessar.Ini", the client and quote access of its folders, the last-name filter. A running    */ \
    /* library is stopped first.                                                                               */  \
    X(void, tsVasquilStart, (void* AppHandle))                                                                     \
    X(void, tsVasquilStop, ())                                                                                     \
    /* The quote browser: the chosen quote's id, -1 when cancelled, -999 when the browser closed to ask for     */ \
    /* the deletion of clients left without quotes after a mass deletion, 0 after an error.                    */  \
    X(int32_t, tsSelectSavedQuote, ())                                                                             \
    /* The same, pre-searched on customer number, last name and first name.                                     */ \
    X(int32_t, tsSearchSelectSavedQuote,                                                                           \
      (const std::string& sID, const std::string& sLast, const std::string& sFirst))                               \
    /* Shows "Browse Quotes Not Implemented".                                                                   */ \
    X(void, tsBrowseQuotes, ())                                                                                    \
    /* The client list: the chosen client's id, -1 when none was chosen.                                       */  \
    X(int32_t, tsSelectSavedClient, ())                                                                            \
    X(void, tsBrowseClients, ())                                                                                   \
    /* The client information form over oClient (edited in place); true on OK.                                 */  \
    X(bool, tsViewClientInfo, (TCustInfo * oClient, bool* bAutoCase))                                              \
    X(bool, tsViewQuoteInfo, (TQuoteInfo * oQuoteInfo))                                                            \
    /* -1 cancelled (or failed), 0 OK, above 0 the id of a quote to open. nViewPage 2 opens on the quote.      */  \
    X(int32_t, tsViewClientQuoteInfo,                                                                              \
      (TKvyRatingClient * oClient, TQuoteInfo * oQuoteInfo, int32_t nViewPage, bool* bAutoCase))                   \
    X(int32_t, tsViewClientQuoteInfo_Cloud,                                                                        \
      (TKvyRatingClient * oClient, TQuoteInfo * oQuoteInfo, int32_t nViewPage, bool* bAutoCase))                   \
    /* The quote export form; true on OK (nViewPage is not used).                                               */ \
    X(bool, tsViewExportQuoteInfo,                                                                                 \
      (TKvyRatingClient * oClient, TQuoteInfo * oQuoteInfo, TIntegrationItem * oIntItem, int32_t nViewPage,        \
       const std::string& sIntDefDataPath, int32_t* nDefaultExportID, bool* bAutoCase))                            \
    /* Switches the last-name prompt before the lists on or off.                                                */ \
    X(void, tsEnableSelectFilter, (bool Value))                                                                    \
    /* The save-as form; true on OK, after which oClient and oQuoteInfo hold the edited copies.                 */ \
    X(bool, tsSaveQuoteAs, (TCustInfo * oClient, TQuoteInfo * oQuoteInfo, bool* bAutoCase))

extern "C" {
#define VASQUIL_DECLARE_EXPORT(Result, Name, Args) TESS_EXPORT Result TESS_STDCALL Name Args;
VASQUIL_EXPORT_LIST(VASQUIL_DECLARE_EXPORT)
#undef VASQUIL_DECLARE_EXPORT
}  // extern "C"

// The entry-point types, one per export: TtsVasquilStartProc, ...
#define VASQUIL_DECLARE_PROC(Result, Name, Args) using T##Name##Proc = Result(TESS_STDCALL*) Args;
VASQUIL_EXPORT_LIST(VASQUIL_DECLARE_PROC)
#undef VASQUIL_DECLARE_PROC

// The library's file name and the export names in binding order.
inline constexpr const char* kVasquilLibraryFile = "libVasquil.so";
#define VASQUIL_EXPORT_NAME(Result, Name, Args) #Name,
inline constexpr const char* kVasquilExports[] = {VASQUIL_EXPORT_LIST(VASQUIL_EXPORT_NAME)};
#undef VASQUIL_EXPORT_NAME
static_assert(std::size(kVasquilExports) == 14, "Vasquil has 14 exports");

// One entry point per export, named as the export; empty until bound.
struct TVasquilProcs {
#define VASQUIL_PROC_FIELD(Result, Name, Args) T##Name##Proc Name = nullptr;
    VASQUIL_EXPORT_LIST(VASQUIL_PROC_FIELD)
#undef VASQUIL_PROC_FIELD
};

// The binding table for TDynLib::Bind: every export into its field of Procs.
inline std::vector<TDynLibBinding> VasquilBindings(TVasquilProcs& Procs) {
    return {
#define VASQUIL_BINDING(Result, Name, Args) TDynLibBinding{#Name, ProcTarget(Procs.Name)},
        VASQUIL_EXPORT_LIST(VASQUIL_BINDING)
#undef VASQUIL_BINDING
    };
}
