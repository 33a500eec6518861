// The report writer's side of the report peer bench for the cases that show no window: a
// program of the report engine alone, without Qt, as a run that draws nothing needs. Prints
// the figures of peer::PrintFigures.
// Run by report_peer_bench: report_peer_run <case> <agency folder/>
#include "ReportPeerCases.h"

int main(int argc, char** argv) {
    setenv("TESS_SOURCE_DIR", TESS_SOURCE_DIR, 0);
    if (argc != 3) {
        std::fprintf(stderr, "usage: report_peer_run <case> <agency folder/>\n");
        return 2;
    }
    if (peer::IsPageCase(argv[1])) peer::Fail(std::string(argv[1]) + " shows a window: report_peer_bench runs it");
    const long before = peer::StatusKb("VmRSS:");
    const double c0 = peer::CpuSeconds();
    const size_t rows = peer::WindowlessSide(argv[1], argv[2]);
    const double cpu = peer::CpuSeconds() - c0;
    peer::PrintFigures(cpu, peer::StatusKb("VmHWM:"), before, rows);
    return 0;
}
