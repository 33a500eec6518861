/*
 * Loads and shares the rate books of one data folder. The constructor normalizes the folder and
 * builds the multi-state definition from it. It then opens the companies table if its file exists,
 * and makes the plans loader and the rating plans list in that order, because each takes the
 * previous object's pointer. GetRateBook finds a loaded book by line and state, or builds one from
 * the folders the definition gives and wires in the state's cached counties, cities and
 * protection-class table. Each get raises a use count that ReleaseRateBook lowers, and the book is
 * dropped at zero. The per-state caches are made lazily and are opened or closed together through
 * OpenWorkTables and CloseWorkTables.
 */
#include "ratingmodel/Rtbooks.h"

#include "foundation/GenRoutines.h"
#include "platform/Paths.h"
#include "ratingmodel/RPlanDBI.h"
#include "tables/Cbdb.h"

namespace {

// Normalizes the path and adds a trailing delimiter so file names can be appended directly, as in
// FDataPath + QuoteWaiverFileName. An empty path stays empty, and OpenCompanies then falls back to
// "./".
std::string FolderWithSeparator(const std::string& Path) {
    std::string p = NormalizePath(Path);
    return p.empty() ? p : IncludeTrailingPathDelimiter(p);
}

}  // namespace

TRateBooks::TRateBooks(TCBDatabase* DB, const std::string& DataPath)
    : FDataPath(FolderWithSeparator(DataPath)), oDB(DB) {
    FQuoteWaiverFile = FDataPath + QuoteWaiverFileName;
    FRateBooksDef = std::make_unique<TMultiStateRateBookDef>(FDataPath);
    OpenCompanies();
    // InitPlans reads the plans of every rate book the definition lists, so plan-table errors
    // surface from the constructor.
    FPlansDBI = std::make_unique<TTSRatingPlansDBI>(oDB, FRateBooksDef.get());
    FRatingPlans = std::make_unique<TRatingPlansList>(FPlansDBI.get());
    FRatingPlans->InitPlans(FRateBooksDef->GetAvailableRateBooks());
}

// Loaded rate books are destroyed first, from the back, before the plans, the loader and the
// caches they were given pointers into. The caches are cleared last.
TRateBooks::~TRateBooks() {
    while (!oBooks.empty()) oBooks.pop_back();
    FCompanies.reset();
    FRatingPlans.reset();
    FPlansDBI.reset();
    DropCaches();
}

// Drops any previous companies table, then opens it only when its file exists under the data
// folder. With no file FCompanies stays null, which GetCompanyName, OpenWorkTables and
// CloseWorkTables check for.
void TRateBooks::OpenCompanies() {
    FCompanies.reset();
    const std::string file =
        LocatePath((FDataPath.empty() ? std::string("./") : FDataPath) + TCompanies::TableFileName);
    if (!FileExists(file)) return;
    // The table is registered under the name it has on disk, whatever its letter case.
    auto companies = std::make_unique<TCompanies>(oDB, FDataPath);
    FCompanies = std::move(companies);
}

void TRateBooks::DropCaches() {
    FStateCities.Clear();
    FStateCounties.Clear();
    FStatePC.Clear();
}

// The stored hooks are handed to each city list made after this call. Lists already cached keep
// whatever hooks they had.
void TRateBooks::ProgressProcessingInit(TProgressStart pfStart, TProgressStop pfStop, TProgressStep pfStep) {
    FProgress = TProgressHooks(std::move(pfStart), std::move(pfStop), std::move(pfStep));
    FProgressInitialized = true;
}

// Only the multiple-rate-book style looks up a stored state path, which is expanded relative to
// the data folder. A single-folder definition, or an empty stored path, falls back to the data
// folder.
std::string TRateBooks::GetStateFolder(const std::string& StateCode) const {
    if (FRateBooksDef->MultipleRateBookStyle()) {
        const std::string stored = FRateBooksDef->GetStatePath(StateCode);
        if (!stored.empty()) return FolderWithSeparator(ExpandRateBookFolder(stored, FDataPath));
    }
    return FDataPath;
}

// Both outputs start as the data folder, which is the whole answer for a single-folder definition.
// Otherwise the state folder is resolved first because the book's line is expanded relative to it.
// A blank line is an error rather than a fallback.
void TRateBooks::GetRateBookPath(TRateBookType eBookType, const std::string& StateCode, std::string& BookPath,
                                 std::string& StatePath) const {
    BookPath = FDataPath;
    StatePath = FDataPath;
    if (!FRateBooksDef->MultipleRateBookStyle()) return;
    StatePath = GetStateFolder(StateCode);
    const std::string line = FRateBooksDef->GetRateBookPath(StateCode, eBookType);
    if (Trim(line).empty())
        throw ERateBookListError(StateCode + " " + LineOfBusinessName(eBookType) +
                                 " ratebook path not specified in definition file on GetRateBookPath.");
    BookPath = FolderWithSeparator(ExpandRateBookFolder(line, StatePath));
}

// GetRateBook passes the plan list on as it finds it, while this method throws when the line and
// state pair has no plans.
TAvailablePlans* TRateBooks::GetAvailableRBPlans(TRateBookType eBookType, const std::string& StateCode) const {
    TAvailablePlans* plans = RatingPlans().GetRBAvailablePlans(eBookType, StateCode);
    if (!plans) throw ERateBookListError("RateBook not in rating plans list on GetAvailableRBPlans.");
    return plans;
}

// The lookup is a linear scan on line and state, and a book is added only when none is found, so
// at most one book per pair stays loaded.
TRateBook* TRateBooks::GetRateBook(TRateBookType eBookType, const std::string& StateCode) {
    TRateBook* book = nullptr;
    for (const auto& b : oBooks)
        if (b->RateBookType() == eBookType && b->State() == StateCode) {
            book = b.get();
            break;
        }
    if (!book) {
        std::string bookPath, statePath;
        GetRateBookPath(eBookType, StateCode, bookPath, statePath);
        // Read optimization is off while the book is created and its plans are attached. The catch
        // turns it back on before rethrowing, so a failed build does not leave it off.
        oDB->SetReadOptimized(false);
        std::unique_ptr<TRateBook> made;
        try {
            made = CreateRateBook(eBookType, bookPath, FDataPath, oDB);
            made->SetOnAddAppLog(FOnAddAppLog);
            made->UpdateAvailablePlans(RatingPlans().GetRBAvailablePlans(eBookType, StateCode));
        } catch (...) {
            oDB->SetReadOptimized(true);
            throw;
        }
        oDB->SetReadOptimized(true);
        // The county and city lists are shared by all books of the same state. The
        // protection-class table is fetched, and so created, only when the book asks for it.
        made->SetState(StateCode);
        made->SetCounties(GetStateCounties(StateCode));
        made->SetCities(GetStateCities(StateCode, eBookType));
        if (made->RequiresProtectionClassDB()) made->SetProtectionClassDB(GetStatePCDB(StateCode));
        book = made.get();
        oBooks.push_back(std::move(made));
    }
    // Found and newly built books both get their count raised, so each GetRateBook needs one
    // matching ReleaseRateBook.
    book->IncUse();
    return book;
}

// The book is matched by line and state, not by pointer, and is erased, which destroys it, once
// its count reaches zero. Any pointer the caller still holds then dangles. A null or unknown book
// is ignored.
void TRateBooks::ReleaseRateBook(TRateBook* oBook) {
    if (!oBook) return;
    for (auto it = oBooks.begin(); it != oBooks.end(); ++it) {
        if ((*it)->RateBookType() == oBook->RateBookType() && (*it)->State() == oBook->State()) {
            (*it)->DecUse();
            if (!(*it)->InUse()) oBooks.erase(it);
            return;
        }
    }
}

// The list is cached per state code. A new list is loaded at once and its pointer kept by
// FStateCounties, while the unique_ptr gives up ownership.
TCounties* TRateBooks::GetStateCounties(const std::string& StateCode) {
    int pos;
    if (FStateCounties.FindInList(StateCode, pos)) return FStateCounties.GetByIndex(pos);
    auto counties = std::make_unique<TCounties>(oDB, GetStateFolder(StateCode));
    counties->SetState(StateCode);
    counties->Load();  // a list that could not be read is not kept
    FStateCounties.Add(counties.get());
    return counties.release();
}

TCities* TRateBooks::GetStateCities(const std::string& StateCode, TRateBookType eBookType) {
    // Example: MA with rtPersonalAuto is keyed as MA under rtPersonalAuto with its own table. MA
    // with any other line, or NY with rtPersonalAuto, is keyed as the state under rtNone and
    // shares the default list.
    const bool ownTable = StateCode == "MA" && eBookType == rtPersonalAuto;
    const TRateBookType line = ownTable ? rtPersonalAuto : rtNone;
    int pos;
    if (FStateCities.FindInList(StateCode, line, pos)) return FStateCities.GetByIndex(pos);
    auto cities = std::make_unique<TCities>(
        oDB, ownTable ? TCities::MAPersonalAutoTableName : TCities::DefaultTableName, GetStateFolder(StateCode));
    if (FProgressInitialized)
        cities->ProgressProcessingInit(FProgress.OnStart(), FProgress.OnStop(), FProgress.OnStep());
    cities->SetState(StateCode);
    cities->SetRateBookType(line);
    FStateCities.Add(cities.get());
    return cities.release();
}

// This cache is a plain keyed list, so the search by state is linear. A new table gets the next
// free key so keys stay unique, and it is not opened here; OpenWorkTables does that.
TProtectionClassDB* TRateBooks::GetStatePCDB(const std::string& StateCode) {
    for (int i = 0; i < FStatePC.Count(); ++i) {
        auto* pc = static_cast<TProtectionClassDB*>(FStatePC.GetByIndex(i));
        if (pc->State() == StateCode) return pc;
    }
    auto pc = std::make_unique<TProtectionClassDB>(oDB, GetStateFolder(StateCode));
    pc->SetKey(FStatePC.GetNextAvailableKey());
    pc->SetState(StateCode);
    FStatePC.Add(pc.get());
    return pc.release();
}

// Opens every table cached so far in all three caches, plus the companies. Tables created after
// this call are not opened by it.
void TRateBooks::OpenWorkTables() {
    for (int i = 0; i < FStatePC.Count(); ++i) static_cast<TProtectionClassDB*>(FStatePC.GetByIndex(i))->Open();
    for (int i = 0; i < FStateCities.Count(); ++i) FStateCities.GetByIndex(i)->OpenDB();
    for (int i = 0; i < FStateCounties.Count(); ++i) FStateCounties.GetByIndex(i)->Open();
    if (FCompanies) FCompanies->Open();
}

void TRateBooks::CloseWorkTables() {
    for (int i = 0; i < FStatePC.Count(); ++i) static_cast<TProtectionClassDB*>(FStatePC.GetByIndex(i))->Close();
    for (int i = 0; i < FStateCities.Count(); ++i) FStateCities.GetByIndex(i)->CloseDB();
    for (int i = 0; i < FStateCounties.Count(); ++i) FStateCounties.GetByIndex(i)->Close();
    if (FCompanies) FCompanies->Close();
}

// Looks the company up through a scratch record holding only the ID. No table and no match both
// give an empty name.
std::string TRateBooks::GetCompanyName(int32_t ID) {
    if (!FCompanies) return {};
    TCompany company;
    company.ID = ID;
    return FCompanies->GetInfoByID(company) ? company.Name : std::string();
}

// The definition's path is set before the loader is reset, because the loader reads the path back
// from the definition.
void TRateBooks::SetDataPath(const std::string& Value) {
    FDataPath = FolderWithSeparator(Value);
    FQuoteWaiverFile = FDataPath + QuoteWaiverFileName;
    FRateBooksDef->SetDataPath(FDataPath);
    FPlansDBI->ResetDBPath(FRateBooksDef->DataPath());
    // Rate books in use point into the plans, lists and tables read so far: all of them,
    // and the companies, stay as they are, so a rate book keeps working across the change.
}

// Throws rather than dereference null. FRatingPlans is set in the constructor and cleared only in
// the destructor.
TRatingPlansList& TRateBooks::RatingPlans() const {
    if (!FRatingPlans) throw ERateBookListError("Rating Plans object accessed when not created in TRateBooks");
    return *FRatingPlans;
}
