#pragma once
// The set of an agency's rate books over one data folder: the rate-book definition, the
// rating plans of all lines, the companies, per-state caches of city lists, county lists
// and protection-class tables, and the loaded rate books with their use counts.
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "ratingmodel/Insobjs.h"
#include "ratingmodel/PlanInfo.h"
#include "ratingmodel/RBDef.h"
#include "ratingmodel/Ratebook.h"

class TCBDatabase;
class TTSRatingPlansDBI;

class ERateBookListError : public Exception {
public:
    using Exception::Exception;
};

class TRateBooks {
public:
    static constexpr const char* QuoteWaiverFileName = "HOWaiver.txt";

    // Loads the plans of every available line; errors of the plan tables reach the caller.
    TRateBooks(TCBDatabase* DB, const std::string& DataPath);
    ~TRateBooks();
    TRateBooks(const TRateBooks&) = delete;
    TRateBooks& operator=(const TRateBooks&) = delete;

    void ProgressProcessingInit(TProgressStart pfStart, TProgressStop pfStop, TProgressStep pfStep);

    // A loaded rate book of the line and state, its use count raised by one.
    TRateBook* GetRateBook(TRateBookType eBookType, const std::string& StateCode);
    void ReleaseRateBook(TRateBook* oBook);
    int LoadedRateBookCount() const { return static_cast<int>(oBooks.size()); }

    // The rate book's folder and its state's folder; ERateBookListError when "Books.st"
    // names no folder for the line in the state.
    void GetRateBookPath(TRateBookType eBookType, const std::string& StateCode, std::string& BookPath,
                         std::string& StatePath) const;
    // The state's folder: the data folder, or the state's "StatePath" from "Books.st".
    std::string GetStateFolder(const std::string& StateCode) const;

    TAvailablePlans* GetAvailableRBPlans(TRateBookType eBookType, const std::string& StateCode) const;
    // The cached lists and tables of a state, made in the state's folder on first use.
    TCounties* GetStateCounties(const std::string& StateCode);
    // Only MA Personal Auto has a city table of its own; every other pair shares the state's
    // list under line None. The list is not loaded here.
    TCities* GetStateCities(const std::string& StateCode, TRateBookType eBookType);
    TProtectionClassDB* GetStatePCDB(const std::string& StateCode);

    void OpenWorkTables();
    void CloseWorkTables();

    std::string GetCompanyName(int32_t ID);
    TCompanies* GetCompanies() const { return FCompanies.get(); }

    const std::string& DataPath() const { return FDataPath; }
    // Moves the set to another data folder: the waiver file, the definition and the plans
    // loader follow it. The loaded rate books, the plans already read, the cached lists and
    // tables and the companies stay as they are.
    void SetDataPath(const std::string& Value);
    const std::string& QuoteWaiverFile() const { return FQuoteWaiverFile; }
    TMultiStateRateBookDef& RateBooksDef() { return *FRateBooksDef; }
    TRatingPlansList& RatingPlans() const;

    const TAddAppLogEvent& OnAddAppLog() const { return FOnAddAppLog; }
    void SetOnAddAppLog(TAddAppLogEvent Value) { FOnAddAppLog = std::move(Value); }

    int CachedCitiesCount() const { return FStateCities.Count(); }
    int CachedCountiesCount() const { return FStateCounties.Count(); }
    int CachedPCCount() const { return FStatePC.Count(); }

private:
    void OpenCompanies();
    void DropCaches();

    std::string FDataPath;
    std::string FQuoteWaiverFile;
    TCBDatabase* oDB;
    std::unique_ptr<TMultiStateRateBookDef> FRateBooksDef;
    std::vector<std::unique_ptr<TRateBook>> oBooks;
    TCountiesHolder FStateCounties;
    TCitiesHolder FStateCities;
    TKeyItemsList FStatePC;
    std::unique_ptr<TCompanies> FCompanies;
    std::unique_ptr<TTSRatingPlansDBI> FPlansDBI;
    std::unique_ptr<TRatingPlansList> FRatingPlans;
    bool FProgressInitialized = false;
    TProgressHooks FProgress;  // handed on to each city list made
    TAddAppLogEvent FOnAddAppLog;
};
