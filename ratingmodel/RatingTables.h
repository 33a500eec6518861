#pragma once
// The layouts of the agency reference tables that the rate-book model reads and writes:
// cities, counties, protection classes, companies, the plan profile tables of a rate book
// and its user tables. An installation ships these tables; the layouts here are the ones
// the model relies on (field names, types and the index tags it seeks on), used to create
// new tables, for instance for a fresh agency folder or a test, and to check the column maps.
#include <string>

#include "tables/TableLayout.h"

class TCBDatabase;
class TCBTable;

enum class TRatingTableKind {
    Cities,     // "Cities.dbf" and "MAPACity.dbf"
    Counties,   // "Counties.dbf"
    ProtClass,  // "ProtClas.DBF"
    Company,    // "Company.dbf"
    PlanProf,   // "PlanProf.dbf": Personal Auto and Businessowners plan profiles
    PlanPro2,   // "PlanPro2.dbf": the plan profiles of every other line
    UserData,   // "UserData.DBF": the user's overrides of plan data
    UserPlan,   // "USERPLAN.DBF": the user's own Dwelling Fire plans
};

// The file name a table of the kind is created with.
std::string RatingTableFileName(TRatingTableKind Kind);

// The kind's fields and tags, stated once: tables are created from it and the column maps
// that read and write the rows bind to it. Fields marked optional may be missing from the
// tables an installation ships (older rate books lack them); they are read only where present.
const TTableLayout& RatingTableLayout(TRatingTableKind Kind);

// Creates Folder + FileName (the kind's own name when FileName is empty) and registers it
// with DB; the table is left closed. Raises ECBDBError when the table cannot be created.
TCBTable* CreateRatingTable(TCBDatabase& DB, TRatingTableKind Kind, const std::string& Folder,
                            const std::string& FileName = "");
