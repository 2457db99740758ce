// The --icon file of the panel: read only when it is a regular file within the bound, and decoded
// only when the picture it declares is within the bound.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "IconFile.h"

namespace corvane {
namespace {

uint32_t crc32Of(const std::string& bytes) {
    uint32_t crc = 0xffffffffu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A real PNG of the given size, and the same file with its header claiming another size.
std::string pngOf(int width, int height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x336699ff);
    gchar* buffer = nullptr;
    gsize length = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", nullptr, nullptr);
    std::string bytes(buffer, length);
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

std::string claimingSize(std::string png, uint32_t width, uint32_t height) {
    // The IHDR chunk follows the 8-byte signature: length, "IHDR", width, height, ..., CRC.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char((width >> (24 - 8 * i)) & 0xff);
        png[20 + i] = char((height >> (24 - 8 * i)) & 0xff);
    }
    uint32_t crc = crc32Of(png.substr(12, 17));
    for (int i = 0; i < 4; ++i) png[29 + i] = char((crc >> (24 - 8 * i)) & 0xff);
    return png;
}

TEST(IconFile, OnlyARegularFileWithinTheBoundsIsDecoded) {
    std::string directory = ::testing::TempDir() + "corvane-icon-" + std::to_string(::getpid());
    ::mkdir(directory.c_str(), 0700);
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(directory + "/" + name, std::ios::binary) << bytes;
        return directory + "/" + name;
    };
    std::string fifo = directory + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        bool loads;
    };
    const Case cases[] = {
        {write("small.png", pngOf(64, 32)), true},
        {write("huge.png", claimingSize(pngOf(8, 8), 10000, 10000)), false},  // 400 MB of pixels claimed
        {write("wide.png", claimingSize(pngOf(8, 8), 5000, 1)), false},
        {write("large.png", std::string(maxIconFileBytes + 1, 'x')), false},
        {write("empty.png", ""), false},
        {write("text.png", "not a picture"), false},
        {fifo, false},  // never waited on
        {directory, false},
        {directory + "/missing.png", false},
    };
    for (const auto& c : cases) {
        auto started = std::chrono::steady_clock::now();
        GdkPixbuf* icon = loadIconFile(c.path, 28);
        EXPECT_EQ(icon != nullptr, c.loads) << c.path;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.path;
        if (icon) {
            EXPECT_EQ(gdk_pixbuf_get_width(icon), 28);
            EXPECT_EQ(gdk_pixbuf_get_height(icon), 14);
            g_object_unref(icon);
        }
    }
    for (const char* name : {"small.png", "huge.png", "wide.png", "large.png", "empty.png", "text.png", "fifo"}) {
        ::unlink((directory + "/" + name).c_str());
    }
    ::rmdir(directory.c_str());
}

}  // namespace
}  // namespace corvane
