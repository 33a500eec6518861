#pragma once
// Small fixtures of the application-shell tests and the programs above them: text files
// written in place, INI files read back by Python's configparser (an INI reader independent
// of ours), and the files of a small agency tree.
#include <map>
#include <string>

namespace shelltest {

void WriteText(const std::string& Path, const std::string& Text);
std::string ReadText(const std::string& Path);

// Every value of the INI file as configparser reads it, keyed "Section/Key" with the names'
// letter case as written. A file configparser refuses fails the test.
std::map<std::string, std::string> IniByPython(const std::string& File);

// The rate books of an agency tree in Data: qtfolder.def, and Books.st with the MA Personal
// Auto book installed (its plan table in Data/MAAuto/) but not yet in use.
void WriteUnusedAutoBook(const std::string& Data);

// The rest of what a program's start-up reads: the rating definition, one account (North
// Office, Salem) and one agency user (Ann Agent) in Data, an empty quote database in Quotes,
// and the version files in App.
void WriteAgencyFiles(const std::string& App, const std::string& Data, const std::string& Quotes);

}  // namespace shelltest
