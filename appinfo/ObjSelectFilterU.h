#pragma once
// The last-name filter that the client list hands to the client exports.
#include <string>

#include "tables/kvyAbstractDS.h"

class TSelectFilter : public TGenericFilter {
public:
    // Enabled, title "Last Name", index tag "LASTIDX", nothing sought.
    TSelectFilter();
    // Copies enabled, title, index tag and the text sought.
    void Assign(const TSelectFilter& oSelectFilter);

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }
    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& Value) { FTitle = Value; }
    // Set by the form that uses the filter.
    const std::string& FormTitle() const { return FFormTitle; }
    void SetFormTitle(const std::string& Value) { FFormTitle = Value; }

protected:
    bool FEnabled = true;
    std::string FTitle;
    std::string FFormTitle;
};
