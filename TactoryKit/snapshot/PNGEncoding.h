#pragma once

// PNG encoding of captured window images, an area-averaging resize, and the bounded screenshot:
// the largest encoding that fits the byte budget and the longest-side limit.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "Platform.h"

namespace tactory {

// The image as a PNG (RGB when every pixel is opaque, RGBA otherwise). Absent for an image without
// pixels or whose pixel buffer does not match its size.
std::optional<std::vector<uint8_t>> encodedPNG(const RGBAImage& image);
// Width and height from a PNG's header.
std::optional<std::pair<int, int>> pngPixelSize(const std::vector<uint8_t>& png);

// The image scaled by `scale`: each side rounded half away from zero and at least 1, every output
// pixel the area-weighted average of the source pixels it covers (alpha-weighted colours).
std::optional<RGBAImage> resizedImage(const RGBAImage& image, double scale);

// The PNG of the image, shrunk until it is at most `maxBytes` long and its longer side at most
// `maxDimension` pixels. The fit scale is always tried; further tries step down by 0.85 while the
// scale stays at or above `minScale`. May still exceed `maxBytes` when even the smallest tried
// scale does not fit; absent only when no encoding succeeded.
std::optional<std::vector<uint8_t>> boundedScreenshotPNGData(const RGBAImage& image, int64_t maxBytes,
                                                             int64_t maxDimension, double minScale);

}  // namespace tactory
