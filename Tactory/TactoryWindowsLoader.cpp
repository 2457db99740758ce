#include "TactoryWindowsLoader.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "Bundle.h"

namespace tactory::windows {
namespace {

std::runtime_error loadFailure(const std::string& path, const std::string& reason) {
    return std::runtime_error("The permission onboarding window cannot be shown: its module " + path +
                              " did not load: " + reason);
}

const TactoryWindows& load() {
    MainBundle bundle = MainBundle::current();
    if (!bundle.executablePath) throw loadFailure("TactoryWindows.so", "the executable's path cannot be read");
    std::string path = tactoryWindowsModulePath(*bundle.executablePath);
    // Local: the module's symbols (GTK's among them) stay out of the program's lookups.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = ::dlerror();
        throw loadFailure(path, reason ? reason : "unknown reason");
    }
    auto entry = reinterpret_cast<TactoryWindowsEntry>(::dlsym(module, tactoryWindowsEntryName));
    if (!entry) {
        // Copied first: the text lives in the loader's buffer, which the unload may free.
        const char* text = ::dlerror();
        std::string reason = text ? text : "it has no entry point";
        ::dlclose(module);
        throw loadFailure(path, reason);
    }
    const TactoryWindows* table = entry(tactoryWindowsRevision);
    if (!table) {
        ::dlclose(module);
        throw loadFailure(path, "it was built for another version of this program");
    }
    // The module stays loaded for the rest of the process: its windows and their signal handlers
    // may live until the end.
    return *table;
}

}  // namespace

std::string tactoryWindowsModulePath(const std::string& executablePath) {
    namespace fs = std::filesystem;
    return (fs::path(executablePath).parent_path().parent_path() / "PlugIns" / "TactoryWindows.so").string();
}

const TactoryWindows& loadTactoryWindows() {
    static std::mutex lock;
    static const TactoryWindows* loaded = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (!loaded) loaded = &load();
    return *loaded;
}

}  // namespace tactory::windows
