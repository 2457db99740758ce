/*
 * Turns a cursor snapshot into JSON and swaps it into place on disk by rename, so that a reader
 * opening the path gets one whole object, old or new. The text is built only once the temporary
 * file is open, and writers share nothing but a counter.
 */
#include "VisualCursorObservation.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "DescriptorWrite.h"

namespace tactory::cursor {
namespace {

nlohmann::json pointJSON(Point p) { return {{"x", p.x}, {"y", p.y}}; }

}  // namespace

std::string VisualCursorObservationSnapshot::jsonText() const {
    nlohmann::json object = {{"phase", phase}, {"timestamp", std::isfinite(timestamp) ? timestamp : 0.0}};
    if (tipPosition) object["tipPosition"] = pointJSON(*tipPosition);
    if (restingTipPosition) object["restingTipPosition"] = pointJSON(*restingTipPosition);
    if (rotation) object["rotation"] = *rotation;
    // Numbers that are not finite are written as null by the library: the file stays valid JSON.
    return object.dump();
}

bool writeVisualCursorObservation(const std::string& path, const VisualCursorObservationSnapshot& snapshot) {
    static std::atomic<unsigned> counter{0};
    std::error_code error;
    std::filesystem::path target(path);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
    // The process id and the counter keep concurrent writers on separate temporaries. It stays in
    // the target's directory because rename cannot cross file systems.
    std::string temporary = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0) return false;
    bool written = writeAllToDescriptor(descriptor, snapshot.jsonText());
    // close comes first in the expression so that the descriptor is released even after a failed
    // write.
    written = ::close(descriptor) == 0 && written;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace tactory::cursor
