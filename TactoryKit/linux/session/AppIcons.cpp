/*
 * Finds the icon a desktop entry names and draws it as a square image. The icon's name becomes a
 * ranked list of PNG paths, built without looking at the disk; drawing then tries them in order
 * and uses the first that can be read and decoded. Cairo does the scaling, and its pixels are
 * converted to RGBA bytes at the end. The data folders are taken from the environment anew for
 * each icon.
 */
#include "AppIcons.h"

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "DesktopEntries.h"

namespace tactory {
namespace {

// The largest icon drawn; larger requests are refused rather than allocated.
constexpr int largestIconPixels = 1024;

// The user's own folder comes first, so its icons win over the system's.
std::vector<std::string> dataDirectories() {
    std::vector<std::string> directories;
    // A relative or empty XDG_DATA_HOME is passed over, and the folder under HOME is used instead.
    if (const char* value = std::getenv("XDG_DATA_HOME"); value && *value == '/') {
        directories.emplace_back(value);
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        directories.push_back(std::string(home) + "/.local/share");
    }
    std::string dirs = "/usr/local/share:/usr/share";
    if (const char* value = std::getenv("XDG_DATA_DIRS"); value && *value) dirs = value;
    std::stringstream stream(dirs);
    std::string directory;
    while (std::getline(stream, directory, ':')) {
        // Empty and relative entries are dropped, so no icon is looked up from the current folder.
        if (!directory.empty() && directory.front() == '/') directories.push_back(directory);
    }
    return directories;
}

}  // namespace

std::vector<std::string> iconFileCandidates(const std::string& icon, int pixelSize,
                                            const std::vector<std::string>& directories) {
    if (icon.empty()) return {};
    if (icon.front() == '/') return {icon};
    // A name with a slash would leave the icon folders.
    if (icon.find('/') != std::string::npos || icon == "." || icon == "..") return {};
    std::vector<int> sizes = {16, 22, 24, 32, 48, 64, 96, 128, 256, 512};
    // For 40 pixels, 48 and 32 are both 8 away, so 48 is tried first and 32 next.
    std::stable_sort(sizes.begin(), sizes.end(), [pixelSize](int a, int b) {
        // Prefer the nearest size, a larger one over a smaller one at the same distance.
        int da = std::abs(a - pixelSize), db = std::abs(b - pixelSize);
        if (da != db) return da < db;
        return a > b;
    });
    // A name that already ends in ".png" doesn't get the ending twice.
    std::string file = icon.size() > 4 && icon.compare(icon.size() - 4, 4, ".png") == 0 ? icon : icon + ".png";
    std::vector<std::string> candidates;
    // The folder outranks the size: every size in the first folder is tried before the exact size
    // in the second. The pixmaps folders come after all of these.
    for (const std::string& directory : directories) {
        for (int size : sizes) {
            candidates.push_back(directory + "/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                                 "/apps/" + file);
        }
    }
    for (const std::string& directory : directories) candidates.push_back(directory + "/pixmaps/" + file);
    return candidates;
}

std::optional<RGBAImage> desktopEntryIcon(const std::string& desktopEntryPath, int pixelSize) {
    if (pixelSize <= 0 || pixelSize > largestIconPixels) return std::nullopt;
    auto entry = loadDesktopEntryFile(desktopEntryPath);
    if (!entry || !entry->icon) return std::nullopt;
    for (const std::string& candidate : iconFileCandidates(*entry->icon, pixelSize, dataDirectories())) {
        if (access(candidate.c_str(), R_OK) != 0) continue;
        cairo_surface_t* source = cairo_image_surface_create_from_png(candidate.c_str());
        // Cairo reports a failed load through the surface's status, not a null pointer, so even a
        // failed surface must be destroyed. An empty image would make the scale below divide by
        // zero.
        if (cairo_surface_status(source) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(source) <= 0 ||
            cairo_image_surface_get_height(source) <= 0) {
            cairo_surface_destroy(source);
            continue;
        }
        cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelSize, pixelSize);
        cairo_t* context = cairo_create(target);
        // Width and height are scaled separately, so an image that isn't square is stretched to
        // fill the target.
        cairo_scale(context, static_cast<double>(pixelSize) / cairo_image_surface_get_width(source),
                    static_cast<double>(pixelSize) / cairo_image_surface_get_height(source));
        cairo_set_source_surface(context, source, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(context), CAIRO_FILTER_GOOD);
        cairo_paint(context);
        cairo_destroy(context);
        // Cairo needs the flush before its pixel memory is read directly.
        cairo_surface_flush(target);

        // Cairo keeps premultiplied native-endian ARGB words; the seam wants straight RGBA bytes.
        RGBAImage image;
        image.width = pixelSize;
        image.height = pixelSize;
        image.pixels.resize(static_cast<size_t>(pixelSize) * static_cast<size_t>(pixelSize) * 4);
        const unsigned char* data = cairo_image_surface_get_data(target);
        int stride = cairo_image_surface_get_stride(target);
        for (int y = 0; y < pixelSize; ++y) {
            // Rows are found by the stride, which may be larger than four bytes times the width.
            const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
            for (int x = 0; x < pixelSize; ++x) {
                uint32_t pixel = row[x];
                uint32_t a = pixel >> 24;
                auto straight = [a](uint32_t value) {
                    // Undoes the multiplication by alpha, with a / 2 added to round to the
                    // nearest: alpha 128 and value 64 give (16320 + 64) / 128 = 128. Alpha 0 has
                    // no colour to recover and would divide by zero; the cap keeps the result
                    // within a byte.
                    return static_cast<uint8_t>(a == 0 ? 0 : std::min<uint32_t>(255, (value * 255 + a / 2) / a));
                };
                uint8_t* out = &image.pixels[(static_cast<size_t>(y) * pixelSize + x) * 4];
                out[0] = straight((pixel >> 16) & 0xff);
                out[1] = straight((pixel >> 8) & 0xff);
                out[2] = straight(pixel & 0xff);
                out[3] = static_cast<uint8_t>(a);
            }
        }
        cairo_surface_destroy(target);
        cairo_surface_destroy(source);
        return image;
    }
    return std::nullopt;
}

}  // namespace tactory
