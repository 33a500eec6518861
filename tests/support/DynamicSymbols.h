#pragma once
// Reading the export list of a shared library as `nm -D --defined-only` prints it.
#include <algorithm>
#include <span>
#include <sstream>
#include <string>
#include <vector>

// The symbol names of the listing (the last word of each line), sorted.
inline std::vector<std::string> SortedSymbolNames(const std::string& NmListing) {
    std::vector<std::string> names;
    std::istringstream in(NmListing);
    for (std::string line; std::getline(in, line);) {
        const size_t blank = line.rfind(' ');
        if (blank != std::string::npos) names.push_back(line.substr(blank + 1));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// An export list as the listing reads, sorted.
inline std::vector<std::string> SortedNames(std::span<const char* const> List) {
    std::vector<std::string> names(List.begin(), List.end());
    std::sort(names.begin(), names.end());
    return names;
}
