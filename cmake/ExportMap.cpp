// Writes the linker version script of one shared library from the name list of its export
// header (TESS_EXPORT_HEADER, list TESS_EXPORT_NAMES): the library exports exactly the names
// that its hosts bind and that the host tests compare with the library's dynamic symbols, and
// the names are written down in one place only. The file is left alone when it already says
// the same, so that a rebuild of this tool does not relink the library.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include TESS_EXPORT_HEADER

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <version script>\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    std::string script = "{\n  global:\n";
    for (const char* name : TESS_EXPORT_NAMES) script += std::string("    ") + name + ";\n";
    script += "  local: *;\n};\n";

    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::ostringstream old;
        old << in.rdbuf();
        if (old.str() == script) return 0;
    }
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << script;
        out.close();
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", temp.c_str());
            return 1;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::perror(path.c_str());
        return 1;
    }
    return 0;
}
