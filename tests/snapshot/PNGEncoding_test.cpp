#include "PNGEncoding.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>

namespace tactory {
namespace {

RGBAImage solidImage(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    RGBAImage image{width, height, {}};
    image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = r;
        image.pixels[i + 1] = g;
        image.pixels[i + 2] = b;
        image.pixels[i + 3] = a;
    }
    return image;
}

// Pixels that do not compress: the byte budget then decides the size.
RGBAImage noiseImage(int width, int height) {
    RGBAImage image = solidImage(width, height, 0, 0, 0);
    std::mt19937 random(7);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        uint32_t bits = random();
        image.pixels[i] = static_cast<uint8_t>(bits);
        image.pixels[i + 1] = static_cast<uint8_t>(bits >> 8);
        image.pixels[i + 2] = static_cast<uint8_t>(bits >> 16);
    }
    return image;
}

std::pair<int, int> sizeOf(const std::optional<std::vector<uint8_t>>& png) {
    EXPECT_TRUE(png.has_value());
    if (!png) return {0, 0};
    return pngPixelSize(*png).value_or(std::make_pair(0, 0));
}

TEST(PNGEncoding, BoundedScreenshotFitsTheLongestSideAndTheByteBudget) {
    struct Case {
        int width, height;
        bool noisy;
        int64_t maxBytes;
        std::pair<int, int> expected;
    } cases[] = {
        {1, 1, false, 900000, {1, 1}},             // a single pixel is encoded unchanged
        {1200, 800, false, 900000, {1200, 800}},   // fits as it is
        {2880, 1800, false, 900000, {1280, 800}},  // first tried at the fit scale
        {200, 20000, false, 900000, {13, 1280}},   // fit scale below the smallest scale is still tried
        {400, 400, true, 200000, {246, 246}},      // over the budget: 85 % steps until it fits (0.85^3)
    };
    for (const auto& c : cases) {
        auto image = c.noisy ? noiseImage(c.width, c.height) : solidImage(c.width, c.height, 30, 60, 90);
        auto png = boundedScreenshotPNGData(image, c.maxBytes, 1280, 0.25);
        EXPECT_EQ(sizeOf(png), c.expected) << c.width << "x" << c.height;
        if (png) {
            EXPECT_LE(static_cast<int64_t>(png->size()), c.maxBytes);
        }
    }
}

TEST(PNGEncoding, SmallestTriedScaleMayStillExceedTheBudget) {
    auto png = boundedScreenshotPNGData(noiseImage(400, 400), 1000, 1280, 0.25);
    // Scales 0.85, 0.85^2 ... 0.85^8 = 0.27 are tried; 0.85^9 is below the smallest scale.
    EXPECT_EQ(sizeOf(png), std::make_pair(109, 109));
    EXPECT_GT(png->size(), 1000u);
}

TEST(PNGEncoding, RefusesImagesWithoutPixelsOrBudget) {
    EXPECT_EQ(boundedScreenshotPNGData(RGBAImage{}, 900000, 1280, 0.25), std::nullopt);
    EXPECT_EQ(boundedScreenshotPNGData(solidImage(4, 4, 0, 0, 0), 0, 1280, 0.25), std::nullopt);
    RGBAImage inconsistent{10, 10, std::vector<uint8_t>(12)};
    EXPECT_EQ(encodedPNG(inconsistent), std::nullopt);
    EXPECT_EQ(resizedImage(inconsistent, 0.5), std::nullopt);
    EXPECT_EQ(resizedImage(solidImage(4, 4, 0, 0, 0), std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(resizedImage(solidImage(4, 4, 0, 0, 0), 1e300), std::nullopt);
    EXPECT_EQ(pngPixelSize({1, 2, 3}), std::nullopt);
}

TEST(PNGEncoding, ResizeAveragesTheCoveredAreaWeightedByAlpha) {
    // Two columns, black and white: halving gives the mean grey.
    RGBAImage stripes = solidImage(2, 2, 0, 0, 0);
    for (int y = 0; y < 2; ++y) {
        for (int c = 0; c < 3; ++c) stripes.pixels[static_cast<size_t>(y * 8 + 4 + c)] = 255;
    }
    auto half = resizedImage(stripes, 0.5);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->width, 1);
    EXPECT_EQ(half->pixels, (std::vector<uint8_t>{128, 128, 128, 255}));

    // A transparent pixel adds no colour: red beside clear stays red, at half coverage.
    RGBAImage redAndClear = solidImage(2, 1, 255, 0, 0);
    redAndClear.pixels[4] = 0;
    redAndClear.pixels[7] = 0;
    auto merged = resizedImage(redAndClear, 0.5);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->pixels, (std::vector<uint8_t>{255, 0, 0, 128}));

    // Sides round half away from zero and never drop below one pixel.
    auto rounded = resizedImage(solidImage(5, 3, 9, 9, 9), 0.5);
    EXPECT_EQ(std::make_pair(rounded->width, rounded->height), std::make_pair(3, 2));
    auto tiny = resizedImage(solidImage(5, 3, 9, 9, 9), 0.01);
    EXPECT_EQ(std::make_pair(tiny->width, tiny->height), std::make_pair(1, 1));
    EXPECT_EQ(tiny->pixels, (std::vector<uint8_t>{9, 9, 9, 255}));
}

// What libpng reads back of an encoding, as RGBA.
std::optional<RGBAImage> decoded(const std::vector<uint8_t>& data) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    RGBAImage result{int(image.width), int(image.height), std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr)) return std::nullopt;
    return result;
}

// Whether the PNG's image data is one IDAT chunk holding exactly one zlib stream, with nothing after
// it and a correct Adler-32, that inflates to a filter byte and the row's bytes for every row.
// libpng alone may not check all of that.
bool isOneCheckedZlibStream(const std::vector<uint8_t>& png, const RGBAImage& image) {
    size_t at = 8;
    std::vector<uint8_t> data;
    int chunks = 0;
    while (at + 12 <= png.size()) {
        uint32_t length =
            (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) | (uint32_t{png[at + 2]} << 8) | png[at + 3];
        if (at + 12 + length > png.size()) return false;
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) {
            data.insert(data.end(), png.begin() + static_cast<long>(at) + 8,
                        png.begin() + static_cast<long>(at + 8 + length));
            chunks += 1;
        }
        at += 12 + length;
    }
    if (chunks != 1 || at != png.size()) return false;
    bool opaque = png[25] == 2;
    size_t expected = (static_cast<size_t>(image.width) * (opaque ? 3 : 4) + 1) * static_cast<size_t>(image.height);
    std::vector<uint8_t> rows(expected + 1);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = data.data();
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = rows.data();
    stream.avail_out = static_cast<uInt>(rows.size());
    int result = inflate(&stream, Z_FINISH);
    bool whole = result == Z_STREAM_END && stream.avail_in == 0 && stream.total_out == expected;
    inflateEnd(&stream);
    return whole;
}

// A screenshot larger than the longest side is resized as it is encoded, strip by strip: libpng reads
// back exactly the picture the resize makes, for opaque pictures (resized row by row inside the
// encoder) and translucent ones (resized first).
TEST(PNGEncoding, ResizedScreenshotDecodesToTheResizedPicture) {
    RGBAImage translucent = noiseImage(1500, 900);
    for (size_t i = 3; i < translucent.pixels.size(); i += 4) translucent.pixels[i] = static_cast<uint8_t>(i / 9000);
    RGBAImage gradients = solidImage(1366, 741, 0, 0, 0);
    for (size_t i = 0; i < gradients.pixels.size(); i += 4) {
        size_t x = (i / 4) % 1366, y = (i / 4) / 1366;
        gradients.pixels[i] = static_cast<uint8_t>(x + y);
        gradients.pixels[i + 1] = static_cast<uint8_t>(y * 3);
        gradients.pixels[i + 2] = static_cast<uint8_t>(x / 7);
    }
    for (const RGBAImage& image : {noiseImage(1366, 741), gradients, noiseImage(2880, 1800), noiseImage(1290, 3),
                                   translucent}) {
        double scale = 1280.0 / std::max(image.width, image.height);
        auto png = boundedScreenshotPNGData(image, int64_t{1} << 40, 1280, 0.25);
        auto expected = resizedImage(image, scale);
        ASSERT_TRUE(png && expected) << image.width << "x" << image.height;
        auto back = decoded(*png);
        ASSERT_TRUE(back) << image.width << "x" << image.height;
        EXPECT_EQ(std::make_pair(back->width, back->height), std::make_pair(expected->width, expected->height));
        EXPECT_TRUE(back->pixels == expected->pixels) << image.width << "x" << image.height;
        EXPECT_TRUE(isOneCheckedZlibStream(*png, *expected)) << image.width << "x" << image.height;
    }
}

TEST(PNGEncoding, LibpngReadsBackEveryPixel) {
    RGBAImage translucent = noiseImage(67, 31);
    for (size_t i = 3; i < translucent.pixels.size(); i += 4) translucent.pixels[i] = static_cast<uint8_t>(i * 7);
    // Gradients across and down, so that some rows are written as differences to the row above.
    RGBAImage gradients = solidImage(300, 40, 0, 0, 0);
    for (size_t i = 0; i < gradients.pixels.size(); i += 4) {
        size_t x = (i / 4) % 300, y = (i / 4) / 300;
        gradients.pixels[i] = static_cast<uint8_t>(y < 20 ? x : y * 5);
        gradients.pixels[i + 1] = static_cast<uint8_t>(y < 20 ? 2 * x : y * 3);
    }
    // Screenshot-sized pictures are compressed in strips: bands of noise, flat colour and gradients
    // down, so that strips begin on rows of either filter and on rows that do not compress.
    RGBAImage banded = solidImage(1280, 694, 9, 8, 7);
    RGBAImage noise = noiseImage(1280, 694);
    for (size_t y = 0; y < 694; ++y) {
        for (size_t x = 0; x < 1280; ++x) {
            uint8_t* pixel = &banded.pixels[(y * 1280 + x) * 4];
            if ((y / 37) % 3 == 0) {
                std::memcpy(pixel, &noise.pixels[(y * 1280 + x) * 4], 3);
            } else if ((y / 37) % 3 == 1) {
                pixel[0] = static_cast<uint8_t>(y * 3);
                pixel[1] = static_cast<uint8_t>(x + y);
            }
        }
    }
    RGBAImage bandedTranslucent = banded;
    for (size_t i = 3; i < bandedTranslucent.pixels.size(); i += 4) {
        bandedTranslucent.pixels[i] = static_cast<uint8_t>(i / 5000);
    }
    for (const RGBAImage& image : {noiseImage(67, 31), translucent, gradients, solidImage(1, 1, 1, 2, 3),
                                   solidImage(1280, 694, 9, 8, 7), banded, bandedTranslucent, noiseImage(2000, 1500)}) {
        auto png = encodedPNG(image);
        ASSERT_TRUE(png);
        auto back = decoded(*png);
        ASSERT_TRUE(back) << image.width << "x" << image.height;
        EXPECT_EQ(back->width, image.width);
        EXPECT_EQ(back->height, image.height);
        EXPECT_TRUE(back->pixels == image.pixels) << image.width << "x" << image.height;
        EXPECT_TRUE(isOneCheckedZlibStream(*png, image)) << image.width << "x" << image.height;
    }
}

// Two threads encoding at once get the same bytes as one alone.
TEST(PNGEncoding, ConcurrentEncodingsAgree) {
    RGBAImage image = noiseImage(1280, 700);
    auto alone = encodedPNG(image);
    ASSERT_TRUE(alone);
    std::optional<std::vector<uint8_t>> results[4];
    std::vector<std::thread> threads;
    for (auto& result : results) threads.emplace_back([&] { result = encodedPNG(image); });
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_TRUE(result == alone);
}

TEST(PNGEncoding, TranslucentImagesKeepTheirAlpha) {
    auto png = encodedPNG(solidImage(3, 2, 1, 2, 3, 100));
    ASSERT_TRUE(png);
    EXPECT_EQ((*png)[25], 6);  // colour type RGBA
    auto opaque = encodedPNG(solidImage(3, 2, 1, 2, 3));
    EXPECT_EQ((*opaque)[25], 2);  // colour type RGB
    EXPECT_EQ(pngPixelSize(*opaque), std::make_pair(3, 2));
}

}  // namespace
}  // namespace tactory
