/*
 * Sets up the rate-book application: after the inherited start-up it creates the rate books over
 * the shared database and data folder, and keeps them on later data-folder changes. Each
 * quote-folder query builds its own TQuotePathDef from the current data and quote folders. The
 * user folders come from the state definitions of the rate books. Before start-up, queries that
 * need the rate books answer empty, while RatingPlans throws.
 */
#include "ratingmodel/RBApp.h"

#include "platform/Paths.h"
#include "quotedb/qdbPath.h"

TKvyRateBookApp::TKvyRateBookApp(const std::string& sVersion, TAppLoadCallback CallBack)
    : TKVYApp(sVersion, std::move(CallBack)) {}

TKvyRateBookApp::~TKvyRateBookApp() { FRateBookList.reset(); }

void TKvyRateBookApp::Initialize() {
    TKVYApp::Initialize();
    // The inherited start-up must come first, since it leaves the FDB and FDataPath handed over
    // here.
    FRateBookList = std::make_unique<TRateBooks>(FDB, FDataPath);
    // The callback captures this, so the rate books' messages reach this object's log for as long
    // as the rate books live.
    FRateBookList->SetOnAddAppLog([this](const std::string& Text) { AddAppLogEntry(Text); });
}

void TKvyRateBookApp::SetDataPath(const std::string& Value) {
    TKVYApp::SetDataPath(Value);
    // Before Initialize there are no rate books to update; they take FDataPath when Initialize
    // creates them.
    if (FRateBookList) FRateBookList->SetDataPath(Value);
}

std::string TKvyRateBookApp::GetRateBookQuotePath(TRateBookType eBook) const {
    TQuotePathDef def(FDataPath, FQuotePath);
    // Without the file, every line answers the same QuotePath.
    return def.DefinitionExists() ? def.GetLobPath(eBook) : FQuotePath;
}

std::string TKvyRateBookApp::GetRateBookQuoteFolderName(TRateBookType eBook) const {
    TQuotePathDef def(FDataPath, FQuotePath);
    return def.DefinitionExists() ? def.GetLobFolderName(eBook) : std::string();
}

void TKvyRateBookApp::GetRateBookQuotePaths(std::vector<std::string>& List) const {
    TQuotePathDef def(FDataPath, FQuotePath);
    if (!def.DefinitionExists() || !FRateBookList) return;
    const TRateBookSet books = FRateBookList->RateBooksDef().GetAvailableRateBooks();
    for (int line = RateBookTypeFirst; line <= RateBookTypeLast; ++line)
        if (books.Contains(line)) List.push_back(def.GetLobPath(line));
}

void TKvyRateBookApp::GetRateBookUserPaths(std::vector<std::string>& List) const {
    if (!FRateBookList) return;
    TKeyItemsList& states = FRateBookList->RateBooksDef().StateDefinitions();
    for (int i = 0; i < states.Count(); ++i) {
        // The cast holds because TMultiStateRateBookDef::Load fills this list only with
        // TStateRBDefinition items.
        auto* state = static_cast<TStateRBDefinition*>(states.GetByIndex(i));
        for (int j = 0; j < state->Count(); ++j) {
            const TRateBookDefItem* item = state->GetRateBookDefByIndex(j);
            // Without a folder the user folder would be taken relative to wherever the
            // program runs.
            if (item->InUse() && !item->Path().empty())
                List.push_back(IncludeTrailingPathDelimiter(item->Path()) + "User/");
        }
    }
}

std::string TKvyRateBookApp::GetCompanyName(int32_t ID) const {
    return FRateBookList ? FRateBookList->GetCompanyName(ID) : std::string();
}

TRatingPlansList& TKvyRateBookApp::RatingPlans() const {
    if (!FRateBookList) throw ERateBookListError("Rating Plans object accessed when not created in TRateBooks");
    return FRateBookList->RatingPlans();
}
