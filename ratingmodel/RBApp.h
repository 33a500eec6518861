#pragma once
// The application object of the tools that need the agency's rate books: the application
// base that, at the end of its start-up, loads the rate books of the data folder, and
// answers which quote folders and rate-book user folders belong to the lines in use.
//
// Build it with TAppInfo::Create<TKvyRateBookApp>(...) (or TKvyRateBookApp::Create), so
// that the start-up runs on the finished object.
#include <memory>
#include <string>
#include <vector>

#include "quotedb/RateBookType.h"
#include "appinfo/Kvyapp.h"
#include "ratingmodel/Rtbooks.h"

class TKvyRateBookApp : public TKVYApp {
public:
    explicit TKvyRateBookApp(const std::string& sVersion = "", TAppLoadCallback CallBack = nullptr);
    ~TKvyRateBookApp() override;

    static TAppInfoPtr<TKvyRateBookApp> Create(const std::string& sVersion = "", TAppLoadCallback CallBack = nullptr) {
        return TAppInfo::Create<TKvyRateBookApp>(sVersion, std::move(CallBack));
    }

    // The inherited start-up, then the rate books over the process-wide database and the
    // data folder, their messages going to the application log.
    void Initialize() override;
    // The inherited folders; the rate books, once made, follow the new data folder.
    void SetDataPath(const std::string& Value) override;

    // The quote folder of a line: QuotePath, or the folder "qtfolder.def" gives the line.
    std::string GetRateBookQuotePath(TRateBookType eBook) const;
    // The line's folder name from "qtfolder.def"; empty without the file.
    std::string GetRateBookQuoteFolderName(TRateBookType eBook) const;
    // Appends, with "qtfolder.def", the folder of each available line in line order (a
    // folder shared by lines once per line); nothing without the file.
    void GetRateBookQuotePaths(std::vector<std::string>& List) const;
    // Appends the "User/" folder of each rate book in use, state by state in the order of
    // the state definitions. A rate book without a folder has none.
    void GetRateBookUserPaths(std::vector<std::string>& List) const;
    std::string GetCompanyName(int32_t ID) const;

    // nullptr until the start-up has run.
    TRateBooks* RateBookList() const { return FRateBookList.get(); }
    // ERateBookListError before the start-up has made the rate books.
    TRatingPlansList& RatingPlans() const;

protected:
    std::unique_ptr<TRateBooks> FRateBookList;
};
