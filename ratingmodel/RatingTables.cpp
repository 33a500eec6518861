#include "ratingmodel/RatingTables.h"

#include <memory>

#include "tables/Cbdb.h"

std::string RatingTableFileName(TRatingTableKind Kind) {
    switch (Kind) {
        case TRatingTableKind::Cities:
            return "Cities.dbf";
        case TRatingTableKind::Counties:
            return "Counties.dbf";
        case TRatingTableKind::ProtClass:
            return "ProtClas.DBF";
        case TRatingTableKind::Company:
            return "Company.dbf";
        case TRatingTableKind::PlanProf:
            return "PlanProf.dbf";
        case TRatingTableKind::PlanPro2:
            return "PlanPro2.dbf";
        case TRatingTableKind::UserData:
            return "UserData.DBF";
        case TRatingTableKind::UserPlan:
            return "USERPLAN.DBF";
    }
    return {};
}

void DescribeRatingTable(TRatingTableKind Kind, TTableHolder& H) {
    switch (Kind) {
        case TRatingTableKind::Cities:
            H.AddNumericField("City_ID", 7, 0);
            H.AddCharField("State", 2);
            H.AddCharField("Name", 50);
            H.AddNumericField("County_ID", 5, 0);
            H.AddCharField("StatCode", 10);
            H.AddTag("City_Only", "STR(City_ID,7)", "", false, false);
            H.AddTag("CityName", "State+UPPER(Name)", "", false, false);
            H.AddTag("State", "State", "", false, false);
            break;
        case TRatingTableKind::Counties:
            H.AddNumericField("ID", 5, 0);
            H.AddCharField("State", 2);
            H.AddCharField("County", 40);
            H.AddTag("ID_TAG", "ID", "", false, false);
            H.AddTag("State", "State", "", false, false);
            break;
        case TRatingTableKind::ProtClass:
            H.AddNumericField("ID", 6, 0);
            H.AddNumericField("CITY_ID", 6, 0);
            H.AddNumericField("PROT_1", 5, 0);
            H.AddNumericField("PROT_2", 5, 0);
            H.AddBooleanField("USEBCEGS");
            H.AddNumericField("PBCEGS", 3, 0);
            H.AddNumericField("CBCEGS", 3, 0);
            H.AddCharField("BCEGSEFFDT", 10);
            H.AddMemoField("FOOTNOTES");
            H.AddTag("ID_CITY", "STR(ID,6)+STR(CITY_ID,6)", "", false, false);
            break;
        case TRatingTableKind::Company:
            H.AddCharField("ID", 10);
            H.AddCharField("NAME", 50);
            H.AddCharField("NAIC_Auto", 10);
            H.AddCharField("NAIC_Home", 10);
            H.AddTag("KEYTAG", "ID", "", false, false);
            break;
        case TRatingTableKind::PlanProf:
            H.AddCharField("Desc", 60);
            H.AddDateField("EffDate");
            H.AddNumericField("ID", 6, 0);
            H.AddNumericField("CompanyID", 6, 0);
            H.AddNumericField("ARC_ID", 6, 0);
            H.AddNumericField("PlanCalc", 4, 0);
            H.AddBooleanField("Active");
            H.AddBooleanField("Visible");
            H.AddNumericField("RTR", 3, 0);
            H.AddCharField("NAIC", 10);
            H.AddCharField("REProdCode", 20);
            H.AddBooleanField("MDSUBMIT");
            break;
        case TRatingTableKind::PlanPro2:
            H.AddCharField("Desc", 60);
            H.AddDateField("Date");
            H.AddNumericField("ID", 6, 0);
            H.AddNumericField("CompanyID", 6, 0);
            H.AddNumericField("PlanCalc", 4, 0);
            H.AddNumericField("Active", 2, 0);
            H.AddCharField("Version", 10);
            H.AddCharField("ReleaseDt", 10);
            H.AddCharField("InfoDesc", 60);
            H.AddNumericField("Form_Allow", 4, 0);
            H.AddBooleanField("Req_Zip");
            H.AddBooleanField("CanInherit");
            H.AddBooleanField("Visible");
            H.AddNumericField("RTR", 3, 0);
            H.AddCharField("NAIC", 10);
            H.AddCharField("REProdCode", 20);
            H.AddBooleanField("MDSUBMIT");
            break;
        case TRatingTableKind::UserData:
            H.AddCharField("Type", 3);
            H.AddCharField("PlanID", 6);
            H.AddCharField("Data", 254);
            H.AddTag("TypeTag", "Type+PlanID", "", false, false);
            break;
        case TRatingTableKind::UserPlan:
            H.AddNumericField("Active", 2, 0);
            H.AddNumericField("KVY_ID", 6, 0);
            H.AddCharField("Desc", 60);
            H.AddNumericField("ID", 6, 0);
            H.AddNumericField("Master", 6, 0);
            H.AddDateField("Effective");
            H.AddBooleanField("Visible");
            break;
    }
}

TCBTable* CreateRatingTable(TCBDatabase& DB, TRatingTableKind Kind, const std::string& Folder,
                            const std::string& FileName) {
    auto holder = std::make_unique<TTableHolder>(&DB);
    DescribeRatingTable(Kind, *holder);
    holder->Table()->SetPath(Folder);
    holder->Table()->SetName(FileName.empty() ? RatingTableFileName(Kind) : FileName);
    const std::string name = holder->Table()->FullName();
    TCBTable* t = DB.CreateAndAddNewTable(std::move(holder));
    if (!t) throw ECBDBError("Could not create table " + name + ".");
    return t;
}

bool SeekLiveRow(TCBTable& Table, const std::string& Key, const std::string& Tag) {
    bool found = Table.Seek(Key, Tag);
    while (found && Table.RecordDeleted()) found = Table.SeekNext(Key);
    return found;
}
