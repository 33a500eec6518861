# The library Dremmet: the registry of opened saved-quote folders and its 73 exports
# (declared in DremmetExports.h; a host test checks the library exports exactly those).
set(_dremmet_exports
    InitQDB CleanupQDB qdbOpen qdbOpenReadOnly qdbClose qdbQuoteExists qdbLoadQuote
    qdbLoadQuote2 qdbSaveQuote qdbDeleteQuote qdbSetFileList qdbCopyTo qdbCopyFrom
    qdbGetFirstQuoteID qdbReadFieldAsString qdbDeleteRow qdbGetRecordCount qdbGetRecordNumber
    qdbGotoRecord qdbRowMarkedDeleted qdbEmpty qdbFirst qdbLast qdbNext qdbPrevious qdbEOF
    qdbFindQuote qdbFindNext qdbFindByParent qdbFindNextByParent qdbFindByClient qdbFindNextClient
    qdbGetClientQuotes qdbLoadClientQuotes qdbLoadClientOtherQuotes qdbGetCurrentQuoteInfo
    qdbUpdateQuoteInfo qdbGetQuoteClientInfo qdbUpdateQuoteClientInfo qdbPackAndReindex
    qdbPurgeAllData qdbFixTableCorruption cdbOpen cdbOpenReadOnly cdbClose cdbClientExists
    cdbLoadClient cdbSaveNewClient cdbDeleteClient cdbLoadCurrentClientInfo cdbUpdateClientInfo
    cdbFind cdbFindNext cdbGetRecordNumber cdbGotoRecord cdbEmpty cdbFirst cdbLast cdbNext
    cdbNextBySelectFilter cdbSetSelectFilter cdbClearSelectFilter cdbPrevious cdbEOF cdbBOF
    cdbRowCount cdbRowMarkedDeleted cdbReadFieldAsString cdbDeleteRow cdbPackAndReindex
    cdbPurgeAllData qdbDeleteClientsNoQuotes qdbIsClientsNoQuotes)

tess_add_shared_library(Dremmet
  EXPORTS ${_dremmet_exports}
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qdbInterface.cpp
  LIBS quotedb foundation_xml foundation_ui platform_qt)

tess_add_test(qdbInterface_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qdbInterface.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/qdbInterfaceTest.cpp
  LIBS quotedb foundation_xml foundation_ui platform_qt tess_quote_fixture)

# Links planted at every path a quote save through the exports touches (children run each save).
tess_add_test(quotedb_link_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qdbInterface.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/SaveLinkSweepTest.cpp
  LIBS tess_killpoint tess_link_sweep quotedb foundation_xml foundation_ui platform_qt tess_quote_fixture)
