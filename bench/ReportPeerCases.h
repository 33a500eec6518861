#pragma once
// The cases of the report peer bench and the report writer's side of those that show no
// window, shared by the bench (which makes the SQL from the same definitions) and the
// program that runs a report without Qt (report_peer_run).
#include <string>

#include "ReportPeerCommon.h"
#include "platform/FixedFolders.h"
#include "reports/LdrSession.h"
#include "reports/LdrSnapshot.h"
#include "reports/LdrStoredReports.h"
#include "reports/LedrowObjs.h"

namespace peer {

inline TLdrFolders FoldersOf(const std::string& Root) {
    // As the report writer is started on an agency folder: the query folder beside the program.
    TLdrFolders f = TLdrFolders::ForAppPath(ProgramFolder());
    f.AppPath = Root;
    f.DataPath = Root + "Data/";
    f.QuotePath = f.DataPath + "Quotes/";
    f.UserQueryPath = Root + "User/";
    return f;
}

// The cases: every standard report as shipped (detail), the snapshot's three summaries and
// the snapshot itself. Kind and Title name the stored report (Title empty: the snapshot).
struct TCase {
    const char* Key;
    const char* Label;
    int Kind;
    const char* Title;
};
inline const TCase kCases[] = {
    {"saved-month", "Quotes Saved This Month", rkStandard, "Quotes Saved This Month"},
    {"lob-year", "Quotes by Line of Business", rkStandard, "Quotes by Line of Business"},
    {"csr-year", "Quotes by Agency Contact", rkStandard, "Quotes by Agency Contact"},
    {"carrier", "Quotes by Carrier", rkStandard, "Quotes by Carrier"},
    {"state", "Quotes by State", rkStandard, "Quotes by State"},
    {"client", "Quotes by Client", rkStandard, "Quotes by Client"},
    {"client-page", "Quotes by Client, first page", rkStandard, "Quotes by Client"},
    {"written", "Written Quotes This Year", rkStandard, "Written Quotes This Year"},
    {"not-written", "Quotes Not Written This Year", rkStandard, "Quotes Not Written This Year"},
    {"expiring", "Policies Expiring from This Month", rkStandard, "Policies Expiring from This Month On"},
    {"expired", "Policies Expired Last Month", rkStandard, "Policies Expired Last Month"},
    {"violations", "Auto Quotes with Violations", rkStandard, "Auto Quotes with Violations"},
    {"hybrid", "Auto Quotes with Hybrid Vehicles", rkStandard, "Auto Quotes with Hybrid Vehicles"},
    {"before-1950", "Homes Built Before 1950", rkStandard, "Homes Built Before 1950"},
    {"losses", "Homes with Prior Losses", rkStandard, "Homes with Prior Losses"},
    {"lob", "Quotes by Line of Business, summary", rkSnapshot, "Quotes by Line of Business"},
    {"csr", "Quotes by Agency Contact, summary", rkSnapshot, "Quotes by Agency Contact"},
    {"carrier-sum", "Quotes by Carrier, summary", rkSnapshot, "Quotes by Carrier"},
    {"snapshot", "Snapshot, All Dates (14 reports)", rkSnapshot, ""},
};

// A case measured to the first page drawn (through the results window, so with Qt): SQLite's
// side reads the first kPageRows rows (more than a page shows) of the same sorted query.
inline bool IsPageCase(const std::string& Key) {
    return Key.size() > 5 && Key.compare(Key.size() - 5, 5, "-page") == 0;
}
constexpr size_t kPageRows = 100;

inline const TCase& CaseOf(const std::string& Key) {
    for (const TCase& c : kCases)
        if (Key == c.Key) return c;
    Fail("no case " + Key);
}

inline TStoredReportInfo FindStored(TLdrSession& S, int Kind, const std::string& Title) {
    TStoredReports& file = S.StoredReports(Kind);
    for (int cat = 1; cat <= 4; ++cat)
        for (const auto& sub : file.ListSubCategories(cat))
            for (const auto& info : file.ListReports(cat, sub.SubCategoryID))
                if (info.Title == Title) return info;
    Fail("no stored report " + Title);
}

// The report writer's side of a case that shows no window: what the user waits for from
// choosing the report to its last row. Answers the rows as SQLite counts them.
inline size_t WindowlessSide(const std::string& Case, const std::string& Root) {
    TLdrSession session(FoldersOf(Root));
    if (Case == "snapshot") {
        TLdrSnapshotData data(session);
        data.DateTitle = "All Dates";
        data.StatusTitle = "All Quotes";
        const std::string error = data.LoadAll();
        if (!error.empty()) Fail(error);
        size_t lines = 3;
        for (const auto& l : data.Lines) lines += l.size();
        if (const char* dump = std::getenv("REPORT_PEER_DUMP")) {
            // The three totals, then each list's lines, a blank line after each list.
            std::ofstream out(dump);
            out << data.Counts[0] << '|' << data.Counts[1] << '|' << data.Counts[2] << '\n';
            for (const auto& list : data.Lines) {
                for (const std::string& line : list) out << line << '\n';
                out << '\n';
            }
        }
        return lines;
    }
    const TCase& c = CaseOf(Case);
    const TStoredReportInfo info = FindStored(session, c.Kind, c.Title);
    const double c0 = CpuSeconds();
    auto report = session.NewReport(info);
    if (!session.StoredReportsOf(info).LoadQuery(info, *report)) Fail("cannot load " + info.Title);
    report->OutputCategories().DisableAllButRequired();
    const double c1 = CpuSeconds();
    const long k1 = StatusKb("VmRSS:");
    if (!report->Execute()) Fail(info.Title + ": " + report->LastError());
    const double c2 = CpuSeconds();
    const long k2 = StatusKb("VmRSS:");
    if (!report->BuildResults()) Fail(info.Title + ": " + report->LastError());
    if (std::getenv("REPORT_PEER_STAGES"))
        std::fprintf(stderr,
                     "  %s: definitions and tables %.4f s (%ld kB resident), run %.4f s (%ld kB), results %.4f s "
                     "(%ld kB; peak %ld kB)\n",
                     Case.c_str(), c1 - c0, k1, c2 - c1, k2, CpuSeconds() - c2, StatusKb("VmRSS:"), StatusKb("VmHWM:"));
    if (const char* dump = std::getenv("REPORT_PEER_DUMP")) {
        std::ofstream out(dump);
        for (const auto& r : report->Rows()) out << r.Object << '|' << r.Text.View() << '\n';
    }
    // Every row's text, as SQLite reads every row's columns as text: a detail report makes a
    // row's text when it is first read (drawn, printed, exported).
    size_t bytes = 0;
    for (const auto& r : report->Rows()) bytes += r.Text.size();
    if (bytes == 0 && !report->Rows().empty()) Fail(info.Title + ": rows without text");
    // As SQLite counts them: the matching rows of a detail, the groups of a summary.
    if (!report->SummaryMode) return static_cast<size_t>(report->MatchCount());
    return report->Rows().size() >= 2 ? report->Rows().size() - 2 : 0;
}

}  // namespace peer
