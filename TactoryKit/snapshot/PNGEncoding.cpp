#include "PNGEncoding.h"

#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace tactory {
namespace {

constexpr double shrinkStep = 0.85;

bool hasConsistentPixels(const RGBAImage& image) {
    if (image.width <= 0 || image.height <= 0) return false;
    auto expected = static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height) * 4;
    return image.pixels.size() == expected;
}

// Whether every pixel's alpha is 255: the channels of all pixels ANDed together, without a branch
// per pixel.
bool isOpaque(const uint8_t* pixels, size_t count) {
    using Pixels4 = uint32_t __attribute__((vector_size(16)));
    Pixels4 four = {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu};
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Pixels4 next;
        std::memcpy(&next, pixels + i * 4, sizeof next);
        four &= next;
    }
    uint32_t all = four[0] & four[1] & four[2] & four[3];
    for (; i < count; ++i) {
        uint32_t pixel;
        std::memcpy(&pixel, pixels + i * 4, sizeof pixel);
        all &= pixel;
    }
    uint8_t alpha[4];
    std::memcpy(alpha, &all, sizeof alpha);
    return alpha[3] == 255;
}

void appendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// One chunk: length, type, data, and the CRC of type and data.
void appendChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t length) {
    appendBigEndian(out, static_cast<uint32_t>(length));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (length) out.insert(out.end(), data, data + length);
    appendBigEndian(out, libdeflate_crc32(0, &out[start], length + 4));
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// The PNG of an image: 8-bit RGB (opaque images) or RGBA, each row unfiltered or as differences to
// the row above, the whole compressed at libdeflate's level 1. Measured on real screenshots, no one
// filter suits both flat panels and pictures (unfiltered rows made one page 50 % larger than the
// SUB filter, SUB made another 12 % larger than none), and differences to the left break up the
// repeats of text that deflate finds; choosing per row between none and UP gave the smallest PNGs
// and was faster than also trying SUB. The container around the compressed rows is four chunks,
// written here.
bool encode(const RGBAImage& image, bool opaque, std::vector<uint8_t>& out) {
    size_t channels = opaque ? 3 : 4;
    size_t stride = static_cast<size_t>(image.width) * channels;
    size_t height = static_cast<size_t>(image.height);
    if (stride + 1 > std::numeric_limits<size_t>::max() / height) return false;
    // The rows, each after its filter byte: unfiltered (0) or as differences to the row above (2,
    // UP), whichever has the smaller sum of byte magnitudes.
    std::vector<uint8_t> rows((stride + 1) * height);
    std::vector<uint8_t> raw(stride), above(stride, 0);
    size_t pixelsPerRow = static_cast<size_t>(image.width);
    // The size of a byte as a difference: small either way round zero.
    auto magnitude = [](uint8_t byte) { return static_cast<uint32_t>(byte < 128 ? byte : 256 - byte); };
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* in = &image.pixels[y * pixelsPerRow * 4];
        if (opaque) {
            uint8_t* rgb = raw.data();
            for (size_t x = 0; x < pixelsPerRow; ++x, in += 4, rgb += 3) {
                rgb[0] = in[0];
                rgb[1] = in[1];
                rgb[2] = in[2];
            }
        } else {
            std::memcpy(raw.data(), in, stride);
        }
        uint64_t none = 0, up = 0;
        for (size_t i = 0; i < stride; ++i) {
            none += magnitude(raw[i]);
            up += magnitude(static_cast<uint8_t>(raw[i] - above[i]));
        }
        uint8_t* row = &rows[y * (stride + 1)];
        uint8_t* out = row + 1;
        if (none <= up) {
            row[0] = 0;
            std::memcpy(out, raw.data(), stride);
        } else {
            row[0] = 2;
            for (size_t i = 0; i < stride; ++i) out[i] = static_cast<uint8_t>(raw[i] - above[i]);
        }
        std::swap(above, raw);
    }
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(1));
    if (!compressor) return false;
    std::vector<uint8_t> compressed(libdeflate_zlib_compress_bound(compressor.get(), rows.size()));
    size_t compressedSize = libdeflate_zlib_compress(compressor.get(), rows.data(), rows.size(), compressed.data(),
                                                     compressed.size());
    if (compressedSize == 0 || compressedSize > UINT32_MAX) return false;

    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.assign(signature, signature + 8);
    std::vector<uint8_t> header;
    appendBigEndian(header, static_cast<uint32_t>(image.width));
    appendBigEndian(header, static_cast<uint32_t>(image.height));
    // Bit depth 8, colour type RGB (2) or RGBA (6), deflate, adaptive filtering, no interlace.
    for (uint8_t byte : {uint8_t{8}, uint8_t(opaque ? 2 : 6), uint8_t{0}, uint8_t{0}, uint8_t{0}}) header.push_back(byte);
    appendChunk(out, "IHDR", header.data(), header.size());
    appendChunk(out, "IDAT", compressed.data(), compressedSize);
    appendChunk(out, "IEND", nullptr, 0);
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

// The taps' weights in 1/256ths, adding up to exactly 256 for each output position and never
// negative: each weight is the step of the rounded running total.
std::vector<int> fixedPointWeights(const AreaTaps& taps) {
    std::vector<int> weights(taps.weight.size());
    for (size_t out = 0; out + 1 < taps.first.size(); ++out) {
        int first = taps.first[out], end = taps.first[out + 1];
        double total = 0;
        for (int t = first; t < end; ++t) total += taps.weight[static_cast<size_t>(t)];
        double running = 0;
        int previous = 0;
        for (int t = first; t < end; ++t) {
            running += taps.weight[static_cast<size_t>(t)];
            int rounded = t + 1 == end ? 256 : static_cast<int>(std::lround(running / total * 256.0));
            weights[static_cast<size_t>(t)] = rounded - previous;
            previous = rounded;
        }
    }
    return weights;
}

// sum[i] += weight × row[i]: the inner loop of the rows' pass, sixteen channels at a time in the
// compiler's portable vector types (the optimiser at this build's level leaves the plain loop
// scalar), the rest one by one.
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Words16 = uint16_t __attribute__((vector_size(32)));
// One pixel's four channels: as the rows' pass leaves them, and summed by the columns' pass.
using Words4 = uint16_t __attribute__((vector_size(8)));
using Lanes4 = uint32_t __attribute__((vector_size(16)));

void addWeightedRow(uint16_t* sum, const uint8_t* row, uint16_t weight, size_t count) {
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        Bytes16 bytes;
        Words16 words;
        std::memcpy(&bytes, row + i, sizeof bytes);
        std::memcpy(&words, sum + i, sizeof words);
        words += __builtin_convertvector(bytes, Words16) * weight;
        std::memcpy(sum + i, &words, sizeof words);
    }
    for (; i < count; ++i) sum[i] = static_cast<uint16_t>(sum[i] + weight * row[i]);
}

// The area average of an opaque image in integers: each pass weighs in 1/256ths, so a pixel's
// sum stays within 32 bits. Screenshots are opaque; this path is several times faster than the
// general one and differs from it by at most one level per channel.
RGBAImage resizedOpaque(const RGBAImage& image, int width, int height, const AreaTaps& columnTaps, const AreaTaps& rowTaps) {
    std::vector<int> columnWeights = fixedPointWeights(columnTaps);
    std::vector<int> rowWeights = fixedPointWeights(rowTaps);
    size_t sourceWidth = static_cast<size_t>(image.width);
    size_t targetWidth = static_cast<size_t>(width);
    RGBAImage result;
    result.width = width;
    result.height = height;
    result.pixels.resize(targetWidth * static_cast<size_t>(height) * 4);
    // A weighted sum of rows is at most 256 × 255, so the rows' pass fits 16 bits a channel.
    std::vector<uint16_t> column(sourceWidth * 4);
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        std::fill(column.begin(), column.end(), uint16_t{0});
        for (int t = rowTaps.first[y]; t < rowTaps.first[y + 1]; ++t) {
            const uint8_t* row = &image.pixels[static_cast<size_t>(rowTaps.source[static_cast<size_t>(t)]) * sourceWidth * 4];
            addWeightedRow(column.data(), row, static_cast<uint16_t>(rowWeights[static_cast<size_t>(t)]), sourceWidth * 4);
        }
        uint8_t* out = &result.pixels[y * targetWidth * 4];
        for (size_t x = 0; x < targetWidth; ++x) {
            Lanes4 sum = {0, 0, 0, 0};
            for (int t = columnTaps.first[x]; t < columnTaps.first[x + 1]; ++t) {
                Words4 pixel;
                std::memcpy(&pixel, &column[static_cast<size_t>(columnTaps.source[static_cast<size_t>(t)]) * 4], sizeof pixel);
                sum += __builtin_convertvector(pixel, Lanes4) * static_cast<uint32_t>(columnWeights[static_cast<size_t>(t)]);
            }
            sum = (sum + 32768) >> 16;
            out[x * 4 + 0] = static_cast<uint8_t>(sum[0]);
            out[x * 4 + 1] = static_cast<uint8_t>(sum[1]);
            out[x * 4 + 2] = static_cast<uint8_t>(sum[2]);
            out[x * 4 + 3] = 255;
        }
    }
    return result;
}

}  // namespace

std::optional<std::vector<uint8_t>> encodedPNG(const RGBAImage& image) {
    if (!hasConsistentPixels(image)) return std::nullopt;
    size_t pixelCount = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    bool opaque = isOpaque(image.pixels.data(), pixelCount);
    std::vector<uint8_t> out;
    if (!encode(image, opaque, out)) return std::nullopt;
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
    bool opaque = isOpaque(image.pixels.data(), pixelCount);
    if (opaque) return resizedOpaque(image, *width, *height, columnTaps, rowTaps);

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
