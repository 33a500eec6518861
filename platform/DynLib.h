#pragma once
// Loading the suite's shared libraries at run time. A library file is loaded once per
// process and shared: the first TDynLib that loads it opens it, the last one that frees it
// closes it. Binding a list of entry points is all-or-nothing.
#include <string>
#include <vector>

struct TDynLibBinding {
    const char* name;  // the exported name
    void** target;     // where the address goes (a function pointer's storage)
};

class TDynLib {
public:
    TDynLib() = default;
    ~TDynLib();  // frees when still loaded
    TDynLib(const TDynLib&) = delete;
    TDynLib& operator=(const TDynLib&) = delete;

    // Loads fileName (a bare file name such as "libDremmet.so") from folder, or from
    // ProgramFolder() when folder is empty. A path with a '/' in it is used as given.
    // False when it cannot be loaded (LastError() says why). Loading again while loaded
    // does nothing and answers true.
    bool Load(const std::string& fileName, const std::string& folder = std::string());
    void Free();
    bool IsLoaded() const { return fHandle != nullptr; }
    const std::string& FilePath() const { return fPath; }
    const std::string& LastError() const { return fLastError; }

    // Looks every name up first; only when all are found are the targets written. On a
    // failure no target changes, the missing name goes to *failedName and LastError().
    bool Bind(const std::vector<TDynLibBinding>& bindings, std::string* failedName = nullptr);
    // One entry point, or nullptr.
    void* Proc(const char* name) const;

    // How many TDynLib objects of this process hold the file (0 when not loaded).
    static int LoadCount(const std::string& filePath);

private:
    void* fHandle = nullptr;
    std::string fPath;
    std::string fLastError;
};

// A typed binding: TDynLibBinding{"Name", ProcTarget(fp)} for a function pointer fp.
template <typename F>
void** ProcTarget(F& functionPointer) {
    static_assert(sizeof(F) == sizeof(void*), "function pointers must be pointer-sized");
    return reinterpret_cast<void**>(&functionPointer);
}
