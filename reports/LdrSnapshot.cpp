#include "reports/LdrSnapshot.h"

#include <map>

namespace {

const int kSubCategory[TLdrSnapshotData::slCount] = {4, 5, 6, 7, 8};

TLdrField* QuoteField(TLdrReport& Report, const std::string& Name) {
    TLdrTable* t = Report.FindTable("", "Quote");
    return t ? t->FindField(Name) : nullptr;
}

void SetEqualItem(TLdrReport& Report, TLdrField* Field, const std::string* Value) {
    for (int i = static_cast<int>(Report.QueryItems().size()) - 1; i >= 0; --i)
        if (Report.QueryItems()[i]->Field == Field) Report.DeleteQueryItem(i);
    if (!Field || !Value) return;
    auto item = std::make_unique<TLdrQueryItem>();
    item->Field = Field;
    item->Condition = lcEqual;
    item->Params = {*Value};
    Report.AddQueryItem(std::move(item));
}

}  // namespace

TLdrSnapshotData::TLdrSnapshotData(TLdrSession& Session) : FSession(Session) {}

void TLdrSnapshotData::AddDateFilter(TLdrReport& Report) const {
    SetEqualItem(Report, QuoteField(Report, "SAVEDATE"), &DateTitle);
}

void TLdrSnapshotData::AddStatusFilter(TLdrReport& Report) const {
    TLdrField* field = QuoteField(Report, "MK_WRITTEN");
    if (StatusTitle == "Written") {
        const std::string yes = "Yes";
        SetEqualItem(Report, field, &yes);
    } else if (StatusTitle == "Not Written") {
        const std::string no = "No";
        SetEqualItem(Report, field, &no);
    } else {
        SetEqualItem(Report, field, nullptr);
    }
}

std::unique_ptr<TLdrReport> TLdrSnapshotData::Load(const TStoredReportInfo& Info) {
    auto report = FSession.NewReport(Info);
    if (!FSession.StoredReportsOf(Info).LoadQuery(Info, *report)) return nullptr;
    return report;
}

bool TLdrSnapshotData::Execute(TLdrReport& Report, std::string& Error) {
    Report.OutputCategories().DisableAllButRequired();
    Report.SetProgress(Progress, ProgressInterval);
    if (Report.Execute()) return true;
    Report.SetProgress(nullptr);
    return Failed(Report, Error);
}

bool TLdrSnapshotData::Build(TLdrReport& Report, std::string& Error) {
    const bool ok = Report.BuildResults();
    Report.SetProgress(nullptr);
    return ok || Failed(Report, Error);
}

bool TLdrSnapshotData::Failed(TLdrReport& Report, std::string& Error) {
    if (Report.Stopped()) {
        Stopped = true;
        return false;
    }
    if (Error.empty()) Error = Report.Descriptor.Title + ": " + Report.LastError();
    return false;
}

void TLdrSnapshotData::Clear() {
    for (int i = 0; i < 3; ++i) {
        Counts[i] = 0;
        Totals[i].reset();
    }
    for (int l = 0; l < slCount; ++l) {
        Lines[l].clear();
        Reports[l].clear();
    }
}

std::string TLdrSnapshotData::LoadAll() {
    std::string error;
    Stopped = false;
    // The reports read the same tables: each table is read through once for all of them.
    // A report that only counts the records of one table waits: once every report has run,
    // those counts are made in one read of the table, and then their figures are taken.
    TLdrSharedReads shared;
    TLdrSharedReads::TScope sharing(shared);
    shared.DeferCounts(true);
    // A report whose count waits, and what takes its figures once they are made (false:
    // they could not be).
    struct TWaiting {
        TLdrReport* Report;
        std::function<void(bool)> Take;
    };
    std::vector<TWaiting> waiting;
    auto run = [&](TLdrReport& Report, std::function<void(bool)> Take) {
        const size_t counts = shared.Deferred();
        if (!Execute(Report, error))
            Take(false);
        else if (shared.Deferred() > counts)
            waiting.push_back({&Report, std::move(Take)});
        else
            Take(Build(Report, error));  // what it holds goes before the next report runs
    };
    // The breakdowns' lines by report, put in the reports' order at the end.
    std::map<const TLdrReport*, std::string> countLines;
    TStoredReports& file = FSession.StoredReports(rkSnapshot);
    auto first = [&](int Sub) -> std::unique_ptr<TLdrReport> {
        auto list = file.ListReports(4, Sub);
        if (list.empty()) return nullptr;
        if (Status) Status("Loading Report \"" + list[0].Title + "\"");
        return Load(list[0]);
    };
    if (ReloadTotals) {
        for (int i = 0; i < 3 && !Stopped; ++i) {
            Counts[i] = 0;
            Totals[i] = first(i + 1);
            if (!Totals[i]) continue;
            TLdrReport& report = *Totals[i];
            AddDateFilter(report);
            report.CountOnly = true;  // the label shows the count alone
            run(report, [this, i, &report](bool Ok) {
                if (Ok) Counts[i] = report.MatchCount();
                report.CountOnly = false;
                report.ClearResults(true);
            });
        }
    }
    for (int l = 0; l < slCount; ++l) {
        Lines[l].clear();
        Reports[l].clear();
    }
    for (int l = slLOB; l <= slCarrier && !Stopped; ++l) {
        auto loaded = first(kSubCategory[l]);
        if (!loaded) continue;
        TLdrReport& report = *loaded;
        // Its lines are kept; a drill-down runs a copy of the report for its group.
        Reports[l].push_back(std::move(loaded));
        AddDateFilter(report);
        AddStatusFilter(report);
        TLdrField* sort = report.SortField() ? report.SortField() : report.GetDefaultSortField();
        const bool was = sort ? sort->TotalOnReport : false;
        if (sort) sort->TotalOnReport = true;
        run(report, [this, l, &report, sort, was](bool Ok) {
            if (Ok) Lines[l] = report.GroupTotals();
            if (sort) sort->TotalOnReport = was;
            report.ClearResults(true);
        });
    }
    for (int l = slAuto; l <= slHome && !Stopped; ++l) {
        for (const TStoredReportInfo& info : file.ListReports(4, kSubCategory[l])) {
            if (Stopped) break;
            if (Status) Status("Loading Report \"" + info.Title + "\"");
            auto loaded = Load(info);
            if (!loaded) continue;
            TLdrReport& report = *loaded;
            // Kept with its line once its count is made; a report that fails has neither.
            Reports[l].push_back(std::move(loaded));
            AddDateFilter(report);
            AddStatusFilter(report);
            report.CountOnly = true;  // the line shows the count alone
            run(report, [this, l, &report, &countLines, title = info.Title](bool Ok) {
                const int count = report.MatchCount();
                report.CountOnly = false;
                report.ClearResults(true);
                if (Ok)
                    countLines[&report] = title + "\t" + std::to_string(count);
                else
                    std::erase_if(Reports[l], [&report](const auto& r) { return r.get() == &report; });
            });
        }
    }
    bool counted = true;
    if (!Stopped && !waiting.empty()) {
        try {
            shared.CountDeferred();
        } catch (const TLdrStopSignal&) {
            Stopped = true;
        } catch (const std::exception& e) {
            // The counts that waited are not there: their reports failed, as one that cannot
            // read its table does; the others keep their figures.
            counted = false;
            if (error.empty()) error = waiting.front().Report->Descriptor.Title + ": " + e.what();
        }
    }
    shared.DeferCounts(false);
    for (const TWaiting& w : waiting) {
        if (Stopped || !counted) {
            w.Report->SetProgress(nullptr);
            if (!Stopped) w.Take(false);
        } else {
            w.Take(Build(*w.Report, error));
        }
    }
    for (int l = slAuto; l <= slHome && !Stopped; ++l)
        for (const auto& r : Reports[l]) Lines[l].push_back(countLines[r.get()]);
    if (Status) Status("");
    if (Stopped) {
        // Half a snapshot would pass for a whole one: drop it all, totals included.
        Clear();
        ReloadTotals = true;
        return {};
    }
    ReloadTotals = false;
    return error;
}

std::unique_ptr<TLdrReport> TLdrSnapshotData::DrillDown(int List, int Line) {
    if (List < 0 || List >= slCount || Line < 0 || Line >= static_cast<int>(Lines[List].size())) return nullptr;
    if (List <= slCarrier) {
        if (Reports[List].empty()) return nullptr;
        auto clone = FSession.CloneReport(*Reports[List][0]);
        const std::string& line = Lines[List][Line];
        clone->SetSortFieldGroup(line.substr(0, line.find('\t')));
        clone->SummaryMode = false;
        // The shipped snapshot file changes only in maintenance mode.
        clone->SaveToUser = !FSession.MaintenanceMode;
        return clone;
    }
    auto clone = FSession.CloneReport(*Reports[List][Line]);
    clone->SummaryMode = false;
    clone->SaveToUser = true;
    return clone;
}

std::unique_ptr<TLdrReport> TLdrSnapshotData::TotalsDrillDown(int Which) {
    if (Which < 0 || Which > 2 || !Totals[Which]) return nullptr;
    auto clone = FSession.CloneReport(*Totals[Which]);
    clone->SummaryMode = false;
    clone->SaveToUser = !FSession.MaintenanceMode;
    return clone;
}
