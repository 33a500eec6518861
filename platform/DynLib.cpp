/*
 * A process-wide registry, keyed by the resolved path string and guarded by one mutex, counts how
 * many TDynLib objects hold each file. Load builds the path, opens the file only for the first
 * holder and counts each holder. Free uncounts and closes the file when the count reaches zero.
 * Bind resolves every name through Proc before it writes any target.
 */
#include "platform/DynLib.h"

#include <dlfcn.h>
#include <map>
#include <mutex>

#include "platform/FixedFolders.h"

namespace {

// The open handle shared by every holder of one path, and how many holders there are.
struct TLoadedFile {
    void* handle = nullptr;
    int count = 0;
};

// Function-local statics, made on first use.
std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, TLoadedFile>& Registry() {
    static std::map<std::string, TLoadedFile> registry;
    return registry;
}

}  // namespace

TDynLib::~TDynLib() { Free(); }

bool TDynLib::Load(const std::string& fileName, const std::string& folder) {
    if (fHandle) return true;
    std::string path = fileName;
    if (fileName.find('/') == std::string::npos) {
        std::string base = folder.empty() ? ProgramFolder() : folder;
        if (!base.empty() && base.back() != '/') base += '/';
        path = base + fileName;
    }
    std::lock_guard<std::mutex> lock(RegistryMutex());
    // operator[] makes a new entry with count 0 when the path is not registered yet.
    TLoadedFile& entry = Registry()[path];
    if (entry.count == 0) {
        // Clears any earlier message, so the dlerror after a failed dlopen is this call's.
        dlerror();
        entry.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!entry.handle) {
            const char* why = dlerror();
            fLastError = "Unable to load " + path + (why ? std::string(": ") + why : std::string());
            // Removes the entry just made, so a failed load leaves no entry with count 0 behind.
            Registry().erase(path);
            return false;
        }
    }
    ++entry.count;
    fHandle = entry.handle;
    fPath = path;
    fLastError.clear();
    return true;
}

void TDynLib::Free() {
    if (!fHandle) return;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registry().find(fPath);
    if (it != Registry().end() && --it->second.count == 0) {
        ::dlclose(it->second.handle);
        Registry().erase(it);
    }
    fHandle = nullptr;
    fPath.clear();
}

void* TDynLib::Proc(const char* name) const {
    if (!fHandle || !name) return nullptr;
    return ::dlsym(fHandle, name);
}

bool TDynLib::Bind(const std::vector<TDynLibBinding>& bindings, std::string* failedName) {
    if (!fHandle) {
        fLastError = "Library not loaded";
        // With nothing loaded, the first name (or nothing, for an empty list) is named as the
        // failure.
        if (failedName) *failedName = bindings.empty() ? std::string() : bindings.front().name;
        return false;
    }
    std::vector<void*> found;
    found.reserve(bindings.size());
    for (const TDynLibBinding& binding : bindings) {
        void* address = Proc(binding.name);
        if (!address) {
            fLastError = std::string("Entry point not found: ") + binding.name;
            if (failedName) *failedName = binding.name;
            return false;
        }
        found.push_back(address);
    }
    for (size_t i = 0; i < bindings.size(); ++i) *bindings[i].target = found[i];
    return true;
}

int TDynLib::LoadCount(const std::string& filePath) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registry().find(filePath);
    return it == Registry().end() ? 0 : it->second.count;
}
