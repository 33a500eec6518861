#pragma once
// Small fixtures of the application-shell tests: text files written in place and INI files
// read back by Python's configparser, an INI reader independent of ours.
#include <map>
#include <string>

namespace shelltest {

void WriteText(const std::string& Path, const std::string& Text);
std::string ReadText(const std::string& Path);

// Every value of the INI file as configparser reads it, keyed "Section/Key" with the names'
// letter case as written. A file configparser refuses fails the test.
std::map<std::string, std::string> IniByPython(const std::string& File);

}  // namespace shelltest
