#pragma once

// The icon a host names with --icon, read like the status file: a regular file within a bound,
// never a FIFO or a device, and a picture that declares no more than a bound of pixels, so that a
// small file claiming a huge picture never gets decoded.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <string>

namespace corvane {

inline constexpr size_t maxIconFileBytes = 8 * 1024 * 1024;
inline constexpr int maxIconSide = 4096;

// The picture scaled to fit `size` x `size` keeping its shape, or null when the file is refused or
// is no picture gdk-pixbuf reads. The caller owns the reference.
GdkPixbuf* loadIconFile(const std::string& path, int size);

}  // namespace corvane
