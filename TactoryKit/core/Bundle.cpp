#include "Bundle.h"

#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "OutsideFile.h"

namespace tactory {
namespace fs = std::filesystem;
namespace {

// An Info.plist is a few kilobytes; anything far larger is not one.
constexpr size_t maxInfoPlistBytes = 4 << 20;

}  // namespace

std::optional<BundleInfo> BundleInfo::read(const std::string& bundlePath) {
    auto file = readOutsideFile((fs::path(bundlePath) / "Contents" / "Info.plist").string(), maxInfoPlistBytes);
    if (!file.contents || file.contents->empty()) return std::nullopt;
    const std::string& data = *file.contents;

    plist_t root = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
    if (!root) return std::nullopt;
    std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
    if (plist_get_node_type(root) != PLIST_DICT) return std::nullopt;

    BundleInfo info;
    info.path = bundlePath;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(root, &iterator);
    if (!iterator) return info;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root, iterator, &key, &value);
        if (!value) {
            std::free(key);
            break;
        }
        if (key) {
            if (plist_get_node_type(value) == PLIST_STRING) {
                uint64_t length = 0;
                if (const char* text = plist_get_string_ptr(value, &length)) info.values[key] = std::string(text, length);
            } else if (plist_get_node_type(value) == PLIST_BOOLEAN) {
                uint8_t flag = 0;
                plist_get_bool_val(value, &flag);
                info.values[key] = flag != 0;
            }
        }
        std::free(key);
    }
    std::free(iterator);
    return info;
}

std::string standardizedPath(const std::string& path) {
    if (path.empty()) return path;
    auto normal = fs::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

std::optional<std::string> BundleInfo::string(const std::string& key) const {
    auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
    return std::nullopt;
}

MainBundle MainBundle::forExecutable(const std::string& executablePath) {
    MainBundle bundle;
    bundle.executablePath = standardizedPath(executablePath);
    fs::path directory = fs::path(*bundle.executablePath).parent_path();
    if (directory.filename() == "MacOS" && directory.parent_path().filename() == "Contents") {
        bundle.path = directory.parent_path().parent_path().string();
    } else {
        bundle.path = directory.string();
    }
    return bundle;
}

MainBundle MainBundle::current() {
    std::error_code error;
    auto executable = fs::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) {
        MainBundle bundle;
        bundle.path = fs::current_path(error).string();
        return bundle;
    }
    return forExecutable(executable.string());
}

std::optional<std::string> MainBundle::bundleIdentifier() const {
    if (auto info = BundleInfo::read(path)) return info->bundleIdentifier();
    return std::nullopt;
}

}  // namespace tactory
