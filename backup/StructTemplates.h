#pragma once
// The template tables of the restructure, written from the schema catalog: every table of
// the saved-quote folder under DataPath + "Struct/Quotes/", and each line-of-business table
// under the line's folder there when "qtfolder.def" gives lines folders of their own.
#include <string>
#include <vector>

class TCBDatabase;

// Creates (replacing the same tables there) the template tables with every field and tag
// of the catalog, without rows; answers their names relative to DataPath + "Struct/".
std::vector<std::string> WriteStructFolder(const std::string& DataPath, TCBDatabase& DB);
