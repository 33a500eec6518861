#pragma once
// Endorsements the user adds to a rated plan by hand, each with its premium in whole
// currency units.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TUserDefinedEndorsements {
public:
    void Add(const std::string& sTitle, int32_t nPremium) { fEndorsements.emplace_back(sTitle, nPremium); }
    void Clear() { fEndorsements.clear(); }
    int GetCount() const { return static_cast<int>(fEndorsements.size()); }
    int64_t TotalPremium() const;
    const std::string& Title(int Index) const { return fEndorsements.at(static_cast<size_t>(Index)).first; }
    int32_t Premium(int Index) const { return fEndorsements.at(static_cast<size_t>(Index)).second; }

private:
    std::vector<std::pair<std::string, int32_t>> fEndorsements;
};
