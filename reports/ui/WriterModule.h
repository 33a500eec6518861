#pragma once
// The report writer's modules beside the program (graph, print), loaded when first needed.
#include <string>
#include <vector>

#include "platform/DynLib.h"

// Loads File from Folder (by default the program's own folder) into Module and binds Entries.
// When it cannot, shows an error message that begins with Refusal, gives the cause and how to
// put the module back, and answers false.
bool LoadWriterModule(TDynLib& Module, const char* File, const std::vector<TDynLibBinding>& Entries,
                      const std::string& Refusal, const std::string& Folder);
