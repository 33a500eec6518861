/*
 * Builds what one agency's reports share: a database handle, a pick-list manager over the data,
 * query and app paths, and one stored-report file for each kind. Each file is opened in the
 * constructor, so a missing standard or snapshot file throws here. NewReport and CloneReport make
 * reports bound to that handle and those pick lists.
 */
#include "reports/LdrSession.h"

#include "tables/Cbdb.h"

TLdrSession::TLdrSession(const TLdrFolders& Folders) : FFolders(Folders) {
    FDB = TCBDatabase::Make();
    FPickLists =
        std::make_unique<TLdrPickListManager>(FDB.get(), FFolders.DataPath, FFolders.QueryPath, FFolders.AppPath);
    for (int kind = rkStandard; kind <= rkSnapshot; ++kind) {
        // The user kind reads UserQueryPath when one is given. Every other kind, and the user kind
        // without it, reads QueryPath.
        const bool own = kind == rkUser && !FFolders.UserQueryPath.empty();
        FFiles[kind] = std::make_unique<TStoredReports>(own ? FFolders.UserQueryPath : FFolders.QueryPath, kind);
        FFiles[kind]->OpenFile();
    }
}

TLdrSession::~TLdrSession() = default;

TStoredReports& TLdrSession::StoredReports(int Kind) {
    if (Kind < rkStandard || Kind > rkSnapshot) Kind = rkStandard;
    return *FFiles[Kind];
}

TStoredReports& TLdrSession::StoredReportsOf(const TStoredReportInfo& Info) { return StoredReports(Info.Kind); }

std::unique_ptr<TLdrReport> TLdrSession::NewReport(const TStoredReportInfo& Info) {
    auto report = TReportFactory::CreateReport(FFolders, FDB.get(), FPickLists.get());
    report->Descriptor = Info;
    if (Clock) report->SetClock(Clock);
    return report;
}

std::unique_ptr<TLdrReport> TLdrSession::CloneReport(const TLdrReport& Report) {
    // Only the placement and kind are copied, so the clone carries no query ID or title of its
    // own.
    TStoredReportInfo info;
    info.CategoryID = Report.Descriptor.CategoryID;
    info.SubCategoryID = Report.Descriptor.SubCategoryID;
    info.SubCategoryTitle = Report.Descriptor.SubCategoryTitle;
    info.Kind = Report.Descriptor.Kind;
    auto clone = NewReport(info);
    clone->CopyQueryItems(Report);
    // Copied columns point into the source report's tables, so each one is mapped to the clone's
    // own field, and any with no match is dropped.
    clone->ChosenColumns.clear();
    for (TLdrField* f : Report.ChosenColumns)
        if (TLdrField* mine = clone->MapField(f)) clone->ChosenColumns.push_back(mine);
    return clone;
}
