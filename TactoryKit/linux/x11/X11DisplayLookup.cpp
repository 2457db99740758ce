#include "X11DisplayLookup.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "X11Connection.h"
#include "X11Properties.h"

namespace tactory {
namespace {

constexpr const char* socketDirectory = "/tmp/.X11-unix";

// The display number of a socket name "X<digits>"; absent for any other name.
std::optional<int> displayNumber(const std::string& name) {
    if (name.size() < 2 || name.size() > 6 || name[0] != 'X') return std::nullopt;
    int number = 0;
    for (size_t index = 1; index < name.size(); ++index) {
        if (name[index] < '0' || name[index] > '9') return std::nullopt;
        number = number * 10 + (name[index] - '0');
    }
    return number;
}

}  // namespace

std::vector<std::string> localX11Displays() {
    std::set<int> numbers;
    std::error_code error;
    for (std::filesystem::directory_iterator iterator(socketDirectory, error), end; !error && iterator != end;
         iterator.increment(error)) {
        if (auto number = displayNumber(iterator->path().filename().string())) numbers.insert(*number);
    }
    // Servers that listen on the abstract socket alone ("@/tmp/.X11-unix/X<n>") are in the
    // kernel's table of Unix sockets, the path in the last column.
    std::ifstream table("/proc/net/unix");
    std::string line;
    const std::string prefix = std::string("@") + socketDirectory + "/";
    while (std::getline(table, line)) {
        auto at = line.rfind(' ');
        if (at == std::string::npos) continue;
        std::string path = line.substr(at + 1);
        if (path.compare(0, prefix.size(), prefix) != 0) continue;
        if (auto number = displayNumber(path.substr(prefix.size()))) numbers.insert(*number);
    }
    std::vector<std::string> displays;
    for (int number : numbers) displays.push_back(":" + std::to_string(number));
    return displays;
}

std::optional<std::string> rootWindowAccessibilityBus(Display* display) {
    Atom property = XInternAtom(display, "AT_SPI_BUS", True);
    if (property == None) return std::nullopt;
    auto address = stringProperty(display, DefaultRootWindow(display), property);
    if (!address || address->empty()) return std::nullopt;
    return address;
}

std::optional<std::string> displayPublishingAccessibilityBus(const std::vector<std::string>& displays,
                                                             const std::string& accessibilityBusAddress,
                                                             int timeoutMilliseconds) {
    struct Search {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::optional<std::string> found;
    };
    auto search = std::make_shared<Search>();
    // Opening a display blocks while its server does not answer, so the search runs on a thread of
    // its own that the caller stops waiting for at the deadline.
    try {
        std::thread([search, displays, accessibilityBusAddress] {
            std::optional<std::string> found;
            for (const auto& name : displays) {
                Display* display = openX11Connection(name);
                if (!display) continue;
                bool matches = rootWindowAccessibilityBus(display) == accessibilityBusAddress;
                closeX11Connection(display);
                if (matches) {
                    found = name;
                    break;
                }
            }
            std::lock_guard lock(search->mutex);
            search->found = found;
            search->done = true;
            search->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;  // no thread for the search: no display found
    }
    std::unique_lock lock(search->mutex);
    search->finished.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), [&] { return search->done; });
    return search->found;
}

}  // namespace tactory
