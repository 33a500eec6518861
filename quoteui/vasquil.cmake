# The library Vasquil: its 14 exports (declared in VasquilExports.h) over the quote browser,
# the client list and the information, export and save-as forms. It runs on the host's
# QApplication and binds Dremmet at run time; a host test in tests/ drives it.
set(_vasquil_exports
    tsVasquilStart tsVasquilStop tsSelectSavedQuote tsSearchSelectSavedQuote tsBrowseQuotes
    tsSelectSavedClient tsBrowseClients tsViewClientInfo tsViewQuoteInfo tsViewClientQuoteInfo
    tsViewClientQuoteInfo_Cloud tsViewExportQuoteInfo tsEnableSelectFilter tsSaveQuoteAs)

tess_add_shared_library(Vasquil
  EXPORTS ${_vasquil_exports}
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Vasquil.cpp
          ${CMAKE_CURRENT_LIST_DIR}/VasquilInterface.cpp
  LIBS quoteui_loadquote quoteui_quoteforms quoteui_clientforms quoteui_lists quoteui_app platform_qt)
