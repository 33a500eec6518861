// SQLite's side of the report peer bench, a program that holds SQLite and nothing else, so
// that its time and memory as a whole process are SQLite's own. Reads the statements the bench
// made (each ended by a NUL), steps each to its end (or through its first Limit rows) reading
// every column as text, and prints the figures of peer::PrintFigures.
// Run by report_peer_bench: report_peer_sqlite <agency folder/> <statements file> <limit>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "ReportPeerCommon.h"

namespace {

size_t RunSql(sqlite3* DB, const std::string& Sql, size_t& Bytes, size_t Limit) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(DB, Sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        peer::Fail(sqlite3_errmsg(DB) + (": " + Sql));
    size_t rows = 0;
    const int columns = sqlite3_column_count(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (Limit && rows == Limit) {
            rc = SQLITE_DONE;
            break;
        }
        ++rows;
        for (int c = 0; c < columns; ++c)
            if (const unsigned char* t = sqlite3_column_text(st, c))
                Bytes += std::char_traits<char>::length(reinterpret_cast<const char*>(t));
    }
    if (rc != SQLITE_DONE) peer::Fail(sqlite3_errmsg(DB));
    sqlite3_finalize(st);
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: report_peer_sqlite <agency folder/> <statements file> <limit>\n");
        return 2;
    }
    const std::string root = argv[1];
    const size_t limit = std::strtoul(argv[3], nullptr, 10);
    std::vector<std::string> sql;
    {
        std::ifstream in(argv[2], std::ios::binary);
        for (std::string s; std::getline(in, s, '\0');) sql.push_back(s);
    }
    if (sql.empty()) peer::Fail(std::string("no statements in ") + argv[2]);
    const long before = peer::StatusKb("VmRSS:");
    const double c0 = peer::CpuSeconds();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((root + "agency.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        peer::Fail("cannot open the SQLite copy");
    size_t rows = 0, bytes = 0;
    for (const std::string& s : sql) rows += RunSql(db, s, bytes, limit);
    sqlite3_close(db);
    const double cpu = peer::CpuSeconds() - c0;
    peer::PrintFigures(cpu, peer::StatusKb("VmHWM:"), before, rows);
    return 0;
}
