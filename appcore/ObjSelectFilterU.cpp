/*
 * A default filter is titled "Last Name", seeks on the LASTIDX index with an empty seek string;
 * Assign copies all settings.
 */
#include "appcore/ObjSelectFilterU.h"

TSelectFilter::TSelectFilter() : FTitle("Last Name") {
    FDBIndex = "LASTIDX";
    FSeekString.clear();
}

void TSelectFilter::Assign(const TSelectFilter& oSelectFilter) {
    FEnabled = oSelectFilter.FEnabled;
    FTitle = oSelectFilter.FTitle;
    FDBIndex = oSelectFilter.FDBIndex;
    FSeekString = oSelectFilter.FSeekString;
}
