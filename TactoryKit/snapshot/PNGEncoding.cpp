#include "PNGEncoding.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <limits>

namespace tactory {
namespace {

constexpr double shrinkStep = 0.85;

bool hasConsistentPixels(const RGBAImage& image) {
    if (image.width <= 0 || image.height <= 0) return false;
    auto expected = static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height) * 4;
    return image.pixels.size() == expected;
}

void appendToBuffer(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void ignoreFlush(png_structp) {}

// libpng reports errors by long jump; everything that must be released lives outside `encode`.
bool encode(const RGBAImage& image, bool opaque, const std::vector<uint8_t>& rgb, std::vector<uint8_t>& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, appendToBuffer, ignoreFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Screenshots are mostly flat areas: the cheapest filter and fast compression keep encoding
    // within a few tens of milliseconds at little cost in size.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    const uint8_t* base = opaque ? rgb.data() : image.pixels.data();
    size_t stride = static_cast<size_t>(image.width) * (opaque ? 3 : 4);
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, const_cast<png_bytep>(base + stride * static_cast<size_t>(y)));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// For each output position, the source positions it covers and their share of it, stored flat:
// the taps of output i are taps[first[i]] to taps[first[i + 1]].
struct AreaTaps {
    std::vector<int> first;
    std::vector<int> source;
    std::vector<float> weight;
};

AreaTaps areaTaps(int sourceLength, int targetLength) {
    AreaTaps taps;
    taps.first.reserve(static_cast<size_t>(targetLength) + 1);
    double ratio = static_cast<double>(sourceLength) / targetLength;
    for (int out = 0; out < targetLength; ++out) {
        taps.first.push_back(static_cast<int>(taps.source.size()));
        if (ratio <= 1) {
            // Enlarging: the nearest source pixel.
            taps.source.push_back(std::clamp(static_cast<int>((out + 0.5) * ratio), 0, sourceLength - 1));
            taps.weight.push_back(1.0f);
            continue;
        }
        double begin = out * ratio;
        double end = std::min<double>((out + 1) * ratio, sourceLength);
        double total = end - begin;
        for (int source = static_cast<int>(std::floor(begin)); source < end && source < sourceLength; ++source) {
            double covered = std::min<double>(source + 1, end) - std::max<double>(source, begin);
            if (covered <= 0) continue;
            taps.source.push_back(source);
            taps.weight.push_back(static_cast<float>(covered / total));
        }
    }
    taps.first.push_back(static_cast<int>(taps.source.size()));
    return taps;
}

}  // namespace

std::optional<std::vector<uint8_t>> encodedPNG(const RGBAImage& image) {
    if (!hasConsistentPixels(image)) return std::nullopt;
    size_t pixelCount = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    bool opaque = true;
    for (size_t i = 0; i < pixelCount && opaque; ++i) opaque = image.pixels[i * 4 + 3] == 255;
    std::vector<uint8_t> rgb;
    if (opaque) {
        rgb.resize(pixelCount * 3);
        for (size_t i = 0; i < pixelCount; ++i) std::memcpy(&rgb[i * 3], &image.pixels[i * 4], 3);
    }
    std::vector<uint8_t> out;
    out.reserve(pixelCount / 4 + 1024);
    if (!encode(image, opaque, rgb, out)) return std::nullopt;
    return out;
}

std::optional<std::pair<int, int>> pngPixelSize(const std::vector<uint8_t>& png) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 24 || std::memcmp(png.data(), signature, 8) != 0 || std::memcmp(&png[12], "IHDR", 4) != 0) {
        return std::nullopt;
    }
    auto readBigEndian = [&](size_t at) {
        return (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) | (uint32_t{png[at + 2]} << 8) | png[at + 3];
    };
    uint32_t width = readBigEndian(16);
    uint32_t height = readBigEndian(20);
    if (width == 0 || height == 0 || width > static_cast<uint32_t>(std::numeric_limits<int>::max()) ||
        height > static_cast<uint32_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    return std::make_pair(static_cast<int>(width), static_cast<int>(height));
}

std::optional<RGBAImage> resizedImage(const RGBAImage& image, double scale) {
    if (!hasConsistentPixels(image) || !(scale > 0) || !std::isfinite(scale)) return std::nullopt;
    auto scaledSide = [&](int side) -> std::optional<int> {
        double scaled = std::round(side * scale);
        if (!(scaled < static_cast<double>(std::numeric_limits<int>::max()) / 4)) return std::nullopt;
        return std::max(1, static_cast<int>(scaled));
    };
    auto width = scaledSide(image.width);
    auto height = scaledSide(image.height);
    if (!width || !height || static_cast<uint64_t>(*width) * static_cast<uint64_t>(*height) > (uint64_t{1} << 28)) {
        return std::nullopt;
    }
    auto columnTaps = areaTaps(image.width, *width);
    auto rowTaps = areaTaps(image.height, *height);

    // The vertical pass runs first, so the horizontal one sees only the rows that remain. Colours
    // are weighted by alpha so that clear pixels add no colour; opaque images skip the weighting.
    size_t sourceWidth = static_cast<size_t>(image.width);
    size_t targetWidth = static_cast<size_t>(*width);
    size_t pixelCount = sourceWidth * static_cast<size_t>(image.height);
    bool opaque = true;
    for (size_t i = 0; i < pixelCount && opaque; ++i) opaque = image.pixels[i * 4 + 3] == 255;

    RGBAImage result;
    result.width = *width;
    result.height = *height;
    result.pixels.resize(targetWidth * static_cast<size_t>(*height) * 4);
    std::vector<float> column(sourceWidth * 4);
    for (size_t y = 0; y < static_cast<size_t>(*height); ++y) {
        std::fill(column.begin(), column.end(), 0.0f);
        for (int t = rowTaps.first[y]; t < rowTaps.first[y + 1]; ++t) {
            const uint8_t* row = &image.pixels[static_cast<size_t>(rowTaps.source[static_cast<size_t>(t)]) * sourceWidth * 4];
            float weight = rowTaps.weight[static_cast<size_t>(t)];
            if (opaque) {
                for (size_t i = 0; i < sourceWidth * 4; ++i) column[i] += weight * static_cast<float>(row[i]);
            } else {
                for (size_t i = 0; i < sourceWidth; ++i) {
                    float weightedAlpha = weight * static_cast<float>(row[i * 4 + 3]);
                    column[i * 4 + 0] += weightedAlpha * static_cast<float>(row[i * 4 + 0]);
                    column[i * 4 + 1] += weightedAlpha * static_cast<float>(row[i * 4 + 1]);
                    column[i * 4 + 2] += weightedAlpha * static_cast<float>(row[i * 4 + 2]);
                    column[i * 4 + 3] += weightedAlpha;
                }
            }
        }
        uint8_t* out = &result.pixels[y * targetWidth * 4];
        for (size_t x = 0; x < targetWidth; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (int t = columnTaps.first[x]; t < columnTaps.first[x + 1]; ++t) {
                const float* p = &column[static_cast<size_t>(columnTaps.source[static_cast<size_t>(t)]) * 4];
                float weight = columnTaps.weight[static_cast<size_t>(t)];
                for (int c = 0; c < 4; ++c) sum[c] += weight * p[c];
            }
            auto byte = [](float value) { return static_cast<uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f)); };
            if (opaque) {
                for (int c = 0; c < 3; ++c) out[x * 4 + static_cast<size_t>(c)] = byte(sum[c]);
                out[x * 4 + 3] = 255;
            } else if (sum[3] > 0) {
                float inverse = 1.0f / sum[3];
                for (int c = 0; c < 3; ++c) out[x * 4 + static_cast<size_t>(c)] = byte(sum[c] * inverse);
                out[x * 4 + 3] = byte(sum[3]);
            } else {
                out[x * 4 + 0] = out[x * 4 + 1] = out[x * 4 + 2] = out[x * 4 + 3] = 0;
            }
        }
    }
    return result;
}

std::optional<std::vector<uint8_t>> boundedScreenshotPNGData(const RGBAImage& image, int64_t maxBytes,
                                                             int64_t maxDimension, double minScale) {
    if (image.width <= 0 || image.height <= 0 || maxBytes <= 0) return std::nullopt;
    auto fits = [&](const std::vector<uint8_t>& data) { return static_cast<int64_t>(data.size()) <= maxBytes; };
    double longerSide = std::max(image.width, image.height);
    double scale = std::min(static_cast<double>(std::max<int64_t>(maxDimension, 1)) / longerSide, 1.0);

    // The full-size encoding is the answer when it fits, and the fallback when no smaller one can
    // be made; it is only computed when one of those needs it.
    std::optional<std::optional<std::vector<uint8_t>>> full;
    auto fullEncoding = [&]() -> const std::optional<std::vector<uint8_t>>& {
        if (!full) full = encodedPNG(image);
        return *full;
    };
    if (scale >= 1) {
        const auto& first = fullEncoding();
        if (!first || fits(*first)) return first;
        scale *= shrinkStep;
    }
    std::optional<std::vector<uint8_t>> best;
    // The fit scale is always tried, even when it is below the smallest scale: a very long window
    // must still come back within the longest-side limit.
    for (bool firstTry = true; firstTry || scale >= minScale; firstTry = false) {
        auto resized = resizedImage(image, scale);
        if (!resized) break;
        auto data = encodedPNG(*resized);
        if (!data) break;
        best = std::move(data);
        if (fits(*best)) break;
        scale *= shrinkStep;
    }
    if (best) return best;
    return fullEncoding();
}

}  // namespace tactory
