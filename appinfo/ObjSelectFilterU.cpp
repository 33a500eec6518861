/*
 * Sets up and copies the client list's last-name filter; neither the constructor nor Assign
 * touches the form title.
 */
#include "appinfo/ObjSelectFilterU.h"

TSelectFilter::TSelectFilter() : FTitle("Last Name") {
    SetDBIndex("LASTIDX");
    SetSeekString("");
}

void TSelectFilter::Assign(const TSelectFilter& oSelectFilter) {
    FEnabled = oSelectFilter.FEnabled;
    FTitle = oSelectFilter.FTitle;
    SetDBIndex(oSelectFilter.DBIndex());
    SetSeekString(oSelectFilter.SeekString());
}
