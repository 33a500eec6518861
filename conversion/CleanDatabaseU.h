#pragma once
// The cleanup step of the old auto database conversion: before a repeated conversion the
// quotes an earlier run imported are removed (after the saved-quote folder is copied to
// "<folder>CleanupBackup"), so no customer is imported twice. An interrupted cleanup is
// continued on the next run without asking.
#include <string>

#include "conversion/ConvertDatabaseU.h"

// The personal auto line's folder: from "qtfolder.def" in the data folder when it exists,
// else the saved-quote folder.
std::string GetAutoQuotePath(const std::string& DataPath, const std::string& QuotePath);

// True when the conversion may run.
// *Removed (when given) receives the number of imported quotes this repeat run removed.
bool CleanDatabase(ISplash& Splash, IProgressWindow& Form, const conversion::TAppFactory& MakeApp,
                   int* Removed = nullptr);
