#include "PNGEncoding.h"

#include "StripPool.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace tactory {
namespace {

constexpr double shrinkStep = 0.85;
// The most filtered rows a thread keeps between pictures.
constexpr size_t keptRowBytes = 4 << 20;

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

using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Words16 = uint16_t __attribute__((vector_size(32)));

// One row's channels without alpha (opaque pictures) or as they are. `out` has room for four
// bytes past the row: whole vectors are stored and the next one overwrites their tail.
void rowChannels(const uint8_t* in, size_t pixels, bool opaque, uint8_t* out) {
    if (!opaque) {
        std::memcpy(out, in, pixels * 4);
        return;
    }
    size_t x = 0;
    for (; x + 4 <= pixels; x += 4, in += 16, out += 12) {
        Bytes16 four;
        std::memcpy(&four, in, sizeof four);
        // The first three bytes of each of the four pixels, packed into twelve.
        Bytes16 packed = __builtin_shufflevector(four, four, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15);
        std::memcpy(out, &packed, sizeof packed);
    }
    for (; x < pixels; ++x, in += 4, out += 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
    }
}

// The sum of byte magnitudes of a row (a byte read as a difference, small either way round zero),
// and the same of its differences to the row above.
std::pair<uint64_t, uint64_t> rowMagnitudes(const uint8_t* row, const uint8_t* above, size_t count) {
    uint64_t none = 0, up = 0;
    size_t i = 0;
    // Sixteen bytes at a time into 16-bit lanes, each at most 128 a step: emptied every 256 steps.
    while (i + 16 <= count) {
        Words16 noneLanes = {}, upLanes = {};
        for (size_t steps = 0; steps < 256 && i + 16 <= count; ++steps, i += 16) {
            Bytes16 raw, previous;
            std::memcpy(&raw, row + i, sizeof raw);
            std::memcpy(&previous, above + i, sizeof previous);
            Bytes16 difference = raw - previous;
            Bytes16 rawNegated = -raw, differenceNegated = -difference;
            noneLanes += __builtin_convertvector(raw < rawNegated ? raw : rawNegated, Words16);
            upLanes +=
                __builtin_convertvector(difference < differenceNegated ? difference : differenceNegated, Words16);
        }
        for (int lane = 0; lane < 16; ++lane) {
            none += noneLanes[lane];
            up += upLanes[lane];
        }
    }
    auto magnitude = [](uint8_t byte) { return static_cast<uint32_t>(byte < 128 ? byte : 256 - byte); };
    for (; i < count; ++i) {
        none += magnitude(row[i]);
        up += magnitude(static_cast<uint8_t>(row[i] - above[i]));
    }
    return {none, up};
}

// Reads one row of the picture to encode: its channels packed (RGB or RGBA), into a buffer with
// room for four bytes past the row. Each strip has a reader of its own.
using RowReader = std::function<void(size_t row, uint8_t* out)>;

// One strip of the picture, rows [firstRow, endRow): each row after its filter byte, unfiltered (0)
// or as differences to the row above (2, UP), whichever has the smaller sum of byte magnitudes.
// The row above the strip's first is read again, so strips need nothing from each other.
void filterStrip(const RowReader& readRow, size_t stride, size_t firstRow, size_t endRow, uint8_t* rows) {
    std::vector<uint8_t> raw(stride + 4), above(stride + 4, 0);
    if (firstRow > 0) readRow(firstRow - 1, above.data());
    for (size_t y = firstRow; y < endRow; ++y) {
        readRow(y, raw.data());
        auto [none, up] = rowMagnitudes(raw.data(), above.data(), stride);
        uint8_t* row = rows + (y - firstRow) * (stride + 1);
        uint8_t* out = row + 1;
        if (none <= up) {
            row[0] = 0;
            std::memcpy(out, raw.data(), stride);
        } else {
            row[0] = 2;
            size_t i = 0;
            for (; i + 16 <= stride; i += 16) {
                Bytes16 current, previous;
                std::memcpy(&current, &raw[i], sizeof current);
                std::memcpy(&previous, &above[i], sizeof previous);
                Bytes16 difference = current - previous;
                std::memcpy(out + i, &difference, sizeof difference);
            }
            for (; i < stride; ++i) out[i] = static_cast<uint8_t>(raw[i] - above[i]);
        }
        std::swap(above, raw);
    }
}

// One strip's rows as raw deflate blocks at zlib's level 1. Every strip but the last ends with a
// sync flush, an empty stored block that leaves the output on a byte boundary and the stream open,
// so the strips joined one after another are one deflate stream (as parallel gzip joins them). No
// strip refers back into another. zlib rather than libdeflate, which can neither end a stream
// open nor on a byte boundary. At level 1 the two differ by a few per cent either way on the
// screenshots (the widget factory's first page 4 % smaller, its third 6 % larger), both well
// below libpng's SUB.
bool deflateStrip(const uint8_t* data, size_t length, bool last, std::vector<uint8_t>& out) {
    // zlib counts in 32-bit units; a picture's strip is far below that (resized pictures are at
    // most 2^28 pixels).
    if (length > UINT_MAX / 4) return false;
    // Each thread keeps its compressor and its output buffer from one strip to the next: making
    // them afresh costs more than compressing a strip of a screenshot.
    struct Compressor {
        z_stream stream{};
        bool ready = false;
        std::vector<uint8_t> output;
        Compressor() { ready = deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
        ~Compressor() {
            if (ready) deflateEnd(&stream);
        }
    };
    thread_local Compressor compressor;
    if (!compressor.ready || deflateReset(&compressor.stream) != Z_OK) return false;
    z_stream& stream = compressor.stream;
    // The bound covers a finished stream; a sync flush adds at most its five bytes and one of bits.
    size_t bound = deflateBound(&stream, static_cast<uLong>(length)) + 16;
    std::vector<uint8_t>& buffer = compressor.output;
    if (buffer.size() < bound) buffer.resize(bound);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(length);
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(bound);
    int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    bool complete = last ? result == Z_STREAM_END : (result == Z_OK && stream.avail_in == 0 && stream.avail_out > 0);
    out.assign(buffer.data(), buffer.data() + (bound - stream.avail_out));
    if (buffer.capacity() > keptRowBytes) std::vector<uint8_t>().swap(buffer);
    return complete;
}

// The PNG of an image: 8-bit RGB (opaque images) or RGBA, each row unfiltered or as differences to
// the row above, the whole compressed at level 1. Measured on real screenshots, no one filter
// suits both flat panels and pictures (unfiltered rows made one page 50 % larger than the SUB
// filter, SUB made another 12 % larger than none), and differences to the left break up the
// repeats of text that deflate finds; choosing per row between none and UP gave the smallest PNGs
// and was faster than also trying SUB. Big pictures are filtered and compressed in strips on the
// pool's threads. The container around the compressed rows is four chunks, written here.
bool encode(int width, int imageHeight, bool opaque, const std::function<RowReader()>& makeReader,
            std::vector<uint8_t>& out) {
    size_t channels = opaque ? 3 : 4;
    size_t stride = static_cast<size_t>(width) * channels;
    size_t height = static_cast<size_t>(imageHeight);
    if (stride + 1 > std::numeric_limits<size_t>::max() / height) return false;
    size_t rowBytes = stride + 1;
    StripPlan plan = planStrips(height, rowBytes * height);
    size_t strips = plan.count;
    struct Strip {
        std::vector<uint8_t> compressed;
        uint32_t adler = 1;
        size_t length = 0;
        bool ok = false;
    };
    std::vector<Strip> results(strips);
    StripPool::shared().run(strips, [&](size_t index) {
        size_t first = plan.first(index), end = plan.end(index);
        Strip& strip = results[index];
        strip.length = (end - first) * rowBytes;
        // Each thread keeps its filtered rows' buffer from one picture to the next: a fresh one of
        // a few megabytes costs a page fault every four kilobytes, more than filtering them.
        thread_local std::vector<uint8_t> rows;
        if (rows.size() < strip.length) rows.resize(strip.length);
        uint8_t* begin = rows.data();
        filterStrip(makeReader(), stride, first, end, begin);
        strip.adler = libdeflate_adler32(1, begin, strip.length);
        strip.ok = deflateStrip(begin, strip.length, index + 1 == strips, strip.compressed);
        // What a screenshot needs is kept; the buffer of an unusually big picture is given back.
        if (rows.capacity() > keptRowBytes) std::vector<uint8_t>().swap(rows);
    });
    // The zlib stream: its header (deflate, 32 KB window, fastest), the strips, the Adler-32 of all
    // the rows.
    std::vector<uint8_t> compressed = {0x78, 0x01};
    uint32_t adler = 1;
    for (const Strip& strip : results) {
        if (!strip.ok) return false;
        compressed.insert(compressed.end(), strip.compressed.begin(), strip.compressed.end());
        adler = static_cast<uint32_t>(adler32_combine(adler, strip.adler, static_cast<z_off_t>(strip.length)));
    }
    appendBigEndian(compressed, adler);
    if (compressed.size() > UINT32_MAX / 2) return false;

    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.reserve(compressed.size() + 64);
    out.assign(signature, signature + 8);
    std::vector<uint8_t> header;
    appendBigEndian(header, static_cast<uint32_t>(width));
    appendBigEndian(header, static_cast<uint32_t>(imageHeight));
    // Bit depth 8, colour type RGB (2) or RGBA (6), deflate, adaptive filtering, no interlace.
    for (uint8_t byte : {uint8_t{8}, uint8_t(opaque ? 2 : 6), uint8_t{0}, uint8_t{0}, uint8_t{0}})
        header.push_back(byte);
    appendChunk(out, "IHDR", header.data(), header.size());
    appendChunk(out, "IDAT", compressed.data(), compressed.size());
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

// One pixel's four channels as the rows' pass leaves them.
using Words4 = uint16_t __attribute__((vector_size(8)));

// sum[i] += weight × row[i]: the inner loop of the rows' pass, sixteen channels at a time in the
// compiler's portable vector types (the optimiser at this build's level leaves the plain loop
// scalar), the rest one by one.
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
// general one and differs from it by at most one level per channel. One output row at a time, so
// that the encoder can take the rows as they are made, without a resized picture in between.
class OpaqueResize {
public:
    OpaqueResize(const RGBAImage& image, int width, int height)
        : image_(image), width_(static_cast<size_t>(width)), height_(static_cast<size_t>(height)),
          columnTaps_(areaTaps(image.width, width)), rowTaps_(areaTaps(image.height, height)),
          columnWeights_(asFloats(fixedPointWeights(columnTaps_))), rowWeights_(fixedPointWeights(rowTaps_)) {}

    size_t width() const { return width_; }
    size_t height() const { return height_; }

    // Output row `y` as `channels` bytes a pixel (3: RGB; 4: RGBA, opaque), using `column` for the
    // rows' pass.
    void row(size_t y, std::vector<uint16_t>& column, size_t channels, uint8_t* out) const {
        size_t sourceWidth = static_cast<size_t>(image_.width);
        column.assign(sourceWidth * 4, 0);
        // A weighted sum of rows is at most 256 × 255, so the rows' pass fits 16 bits a channel.
        for (int t = rowTaps_.first[y]; t < rowTaps_.first[y + 1]; ++t) {
            const uint8_t* source =
                &image_.pixels[static_cast<size_t>(rowTaps_.source[static_cast<size_t>(t)]) * sourceWidth * 4];
            addWeightedRow(column.data(), source, static_cast<uint16_t>(rowWeights_[static_cast<size_t>(t)]),
                           sourceWidth * 4);
        }
        // The columns' pass in single-precision floats, which the plain instruction set multiplies
        // four at a time where it has no 32-bit integer multiply. They are exact here: every product
        // and partial sum is an integer below 256 × 65280 < 2^24, and the rounding below is the
        // integer one, (sum + 32768) >> 16.
        for (size_t x = 0; x < width_; ++x, out += channels) {
            Floats4 sum = {0, 0, 0, 0};
            for (int t = columnTaps_.first[x]; t < columnTaps_.first[x + 1]; ++t) {
                Words4 pixel;
                std::memcpy(&pixel, &column[static_cast<size_t>(columnTaps_.source[static_cast<size_t>(t)]) * 4],
                            sizeof pixel);
                // Through 32-bit integers, which convert to floats four at a time.
                sum += __builtin_convertvector(__builtin_convertvector(pixel, Ints4), Floats4) *
                       columnWeights_[static_cast<size_t>(t)];
            }
            Ints4 level = __builtin_convertvector((sum + 32768.0f) * (1.0f / 65536.0f), Ints4);
            out[0] = static_cast<uint8_t>(level[0]);
            out[1] = static_cast<uint8_t>(level[1]);
            out[2] = static_cast<uint8_t>(level[2]);
            if (channels == 4) out[3] = 255;
        }
    }

private:
    using Floats4 = float __attribute__((vector_size(16)));
    using Ints4 = int32_t __attribute__((vector_size(16)));
    static std::vector<float> asFloats(const std::vector<int>& weights) {
        return std::vector<float>(weights.begin(), weights.end());
    }
    const RGBAImage& image_;
    size_t width_, height_;
    AreaTaps columnTaps_, rowTaps_;
    std::vector<float> columnWeights_;
    std::vector<int> rowWeights_;
};

RGBAImage resizedOpaque(const RGBAImage& image, int width, int height) {
    OpaqueResize resize(image, width, height);
    RGBAImage result;
    result.width = width;
    result.height = height;
    result.pixels.resize(resize.width() * resize.height() * 4);
    // Big pictures are resized in strips of output rows on the pool's threads.
    StripPlan plan = planStrips(resize.height(), image.pixels.size());
    StripPool::shared().run(plan.count, [&](size_t index) {
        std::vector<uint16_t> column;
        for (size_t y = plan.first(index); y < plan.end(index); ++y) {
            resize.row(y, column, 4, &result.pixels[y * resize.width() * 4]);
        }
    });
    return result;
}

// The PNG of the opaque image resized to width x height, each strip resizing its own rows as it
// filters them.
std::optional<std::vector<uint8_t>> resizedOpaquePNG(const RGBAImage& image, int width, int height) {
    OpaqueResize resize(image, width, height);
    std::vector<uint8_t> out;
    auto makeReader = [&resize]() -> RowReader {
        auto column = std::make_shared<std::vector<uint16_t>>();
        return [&resize, column](size_t y, uint8_t* row) { resize.row(y, *column, 3, row); };
    };
    if (!encode(width, height, true, makeReader, out)) return std::nullopt;
    return out;
}

// Each side scaled and rounded half away from zero, at least 1; absent when the result would be
// absurdly large.
std::optional<std::pair<int, int>> scaledSize(const RGBAImage& image, double scale) {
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
    return std::make_pair(*width, *height);
}

// The PNG of the image resized by `scale`, whose opacity is known.
std::optional<std::vector<uint8_t>> resizedPNG(const RGBAImage& image, double scale, bool opaque) {
    if (!opaque) {
        auto resized = resizedImage(image, scale);
        if (!resized) return std::nullopt;
        return encodedPNG(*resized);
    }
    auto size = scaledSize(image, scale);
    if (!size) return std::nullopt;
    return resizedOpaquePNG(image, size->first, size->second);
}

}  // namespace

std::optional<std::vector<uint8_t>> encodedPNG(const RGBAImage& image) {
    if (!hasConsistentPixels(image)) return std::nullopt;
    size_t pixelCount = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    bool opaque = isOpaque(image.pixels.data(), pixelCount);
    std::vector<uint8_t> out;
    size_t width = static_cast<size_t>(image.width);
    auto makeReader = [&image, opaque, width]() -> RowReader {
        return [&image, opaque, width](size_t y, uint8_t* row) {
            rowChannels(&image.pixels[y * width * 4], width, opaque, row);
        };
    };
    if (!encode(image.width, image.height, opaque, makeReader, out)) return std::nullopt;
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
    auto size = scaledSize(image, scale);
    if (!size) return std::nullopt;
    auto width = &size->first;
    auto height = &size->second;
    auto columnTaps = areaTaps(image.width, *width);
    auto rowTaps = areaTaps(image.height, *height);

    // The vertical pass runs first, so the horizontal one sees only the rows that remain. Colours
    // are weighted by alpha so that clear pixels add no colour; opaque images skip the weighting.
    size_t sourceWidth = static_cast<size_t>(image.width);
    size_t targetWidth = static_cast<size_t>(*width);
    size_t pixelCount = sourceWidth * static_cast<size_t>(image.height);
    bool opaque = isOpaque(image.pixels.data(), pixelCount);
    if (opaque) return resizedOpaque(image, *width, *height);

    RGBAImage result;
    result.width = *width;
    result.height = *height;
    result.pixels.resize(targetWidth * static_cast<size_t>(*height) * 4);
    std::vector<float> column(sourceWidth * 4);
    for (size_t y = 0; y < static_cast<size_t>(*height); ++y) {
        std::fill(column.begin(), column.end(), 0.0f);
        for (int t = rowTaps.first[y]; t < rowTaps.first[y + 1]; ++t) {
            const uint8_t* row =
                &image.pixels[static_cast<size_t>(rowTaps.source[static_cast<size_t>(t)]) * sourceWidth * 4];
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
    bool opaque = hasConsistentPixels(image) &&
                  isOpaque(image.pixels.data(), static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    // The fit scale is always tried, even when it is below the smallest scale: a very long window
    // must still come back within the longest-side limit.
    for (bool firstTry = true; firstTry || scale >= minScale; firstTry = false) {
        auto data = resizedPNG(image, scale, opaque);
        if (!data) break;
        best = std::move(data);
        if (fits(*best)) break;
        scale *= shrinkStep;
    }
    if (best) return best;
    return fullEncoding();
}

}  // namespace tactory
