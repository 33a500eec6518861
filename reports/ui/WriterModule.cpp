/*
 * Loads one report-writer module and binds its entry points; if either step fails, it tells the
 * user why and how to restore the file.
 */
#include "reports/ui/WriterModule.h"

#include "platform/MessageService.h"

bool LoadWriterModule(TDynLib& Module, const char* File, const std::vector<TDynLibBinding>& Entries,
                      const std::string& Refusal, const std::string& Folder) {
    // Bind runs only after Load succeeds, and the message takes its cause from Module.LastError()
    // whichever step failed.
    if (Module.Load(File, Folder) && Module.Bind(Entries)) return true;
    MessageService().ShowMessage(TMsgDlgType::mtError, Refusal + " (" + Module.LastError() +
                                                           "). Installing the report writer again puts " + File +
                                                           " back beside the program.");
    return false;
}
