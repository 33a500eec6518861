#pragma once
// The loader behind the rating plans list: for a line of business it reads, in every state
// that has the line in use, the rate book's plan profile table, applies the user's name
// overrides and, for Dwelling Fire, adds the user's own plans.
#include <string>

#include "platform/Exceptions.h"
#include "ratingmodel/PlanInfo.h"

class TCBDatabase;
class TMultiStateRateBookDef;

class ERatingPlansDBIError : public Exception {
public:
    using Exception::Exception;
};

class TTSRatingPlansDBI : public TRatingPlansDBInterface {
public:
    static constexpr const char* UserPlanTableName = "USERPLAN.DBF";

    // Neither object is owned.
    TTSRatingPlansDBI(TCBDatabase* DB, TMultiStateRateBookDef* Books);

    void ResetDBPath(const std::string& sPath) override;
    void LoadPlansForRBType(TRateBookType eRBType, TAvailablePlansItems& oAPlansList) override;

    // The plan profile table of a line: "PlanProf.dbf" for Personal Auto and
    // Businessowners, "PlanPro2.dbf" for the others.
    static std::string PlanProfileTableName(TRateBookType eRBType);
    // The rate book's folder of a state and line, with trailing separator; ERatingPlansDBIError
    // when "Books.st" names none.
    std::string RateBookFolder(const std::string& State, TRateBookType eRBType) const;

private:
    void LoadStatePlans(const std::string& State, TRateBookType eRBType, TAvailablePlans& Plans);
    void LoadUserPlans(const std::string& Folder, TAvailablePlans& Plans);

    TCBDatabase* FoDB;
    TMultiStateRateBookDef* FBooks;
};
