/*
 * These tests cover finding an application's icon and drawing it at a requested size. The first
 * checks only the list of candidate paths and touches no files. The second builds a small data
 * folder with a real PNG and two desktop entries, points XDG_DATA_HOME at it, and inspects the
 * pixels that come back.
 */
#include "AppIcons.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace tactory;

TEST(AppIcons, CandidatesStayInTheIconFoldersNearestSizeFirst) {
    auto candidates = iconFileCandidates("galculator", 40, {"/usr/share"});
    // Size 40 is 8 away from both 48 and 32, and the larger one is tried first. The pixmaps folder
    // comes last.
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates[0], "/usr/share/icons/hicolor/48x48/apps/galculator.png");
    EXPECT_EQ(candidates[1], "/usr/share/icons/hicolor/32x32/apps/galculator.png");
    EXPECT_EQ(candidates.back(), "/usr/share/pixmaps/galculator.png");
    // An absolute path is its own single candidate, and the data folders are not searched.
    EXPECT_EQ(iconFileCandidates("/opt/app/icon.png", 32, {"/usr/share"}),
              (std::vector<std::string>{"/opt/app/icon.png"}));
    // A name that already ends in .png does not get the extension a second time.
    EXPECT_EQ(iconFileCandidates("app.png", 16, {"/d"}).front(), "/d/icons/hicolor/16x16/apps/app.png");
    for (const char* hostile : {"", "../../etc/passwd", "a/b", "..", "."}) {
        EXPECT_TRUE(iconFileCandidates(hostile, 32, {"/usr/share"}).empty()) << hostile;
    }
}

TEST(AppIcons, DrawsTheEntrysPNGAtTheRequestedSize) {
    auto root = std::filesystem::temp_directory_path() / ("tactory-icons-" + std::to_string(getpid()));
    // Only a 32×32 file exists, so the request for 64 below has to accept another size and scale
    // it up.
    auto folder = root / "icons/hicolor/32x32/apps";
    std::filesystem::create_directories(folder);
    // A 32×32 icon, opaque red on the left half and clear on the right.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_t* context = cairo_create(surface);
    cairo_set_source_rgba(context, 1, 0, 0, 1);
    cairo_rectangle(context, 0, 0, 16, 32);
    cairo_fill(context);
    cairo_destroy(context);
    cairo_surface_write_to_png(surface, (folder / "probe.png").c_str());
    cairo_surface_destroy(surface);
    auto entry = root / "probe.desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Probe\nExec=probe\nIcon=probe\n";
    auto noIcon = root / "plain.desktop";
    std::ofstream(noIcon) << "[Desktop Entry]\nType=Application\nName=Plain\nExec=plain\n";

    const char* saved = std::getenv("XDG_DATA_HOME");
    // The old value is copied because setenv may invalidate the pointer that getenv returned.
    std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    auto icon = desktopEntryIcon(entry.string(), 64);
    auto none = desktopEntryIcon(noIcon.string(), 64);
    auto tooLarge = desktopEntryIcon(entry.string(), 100000);
    if (old) setenv("XDG_DATA_HOME", old->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    // The variable and the folder are put back before the first ASSERT, which would leave the test
    // early and skip the cleanup.
    std::filesystem::remove_all(root);

    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 64);
    EXPECT_EQ(icon->height, 64);
    auto pixel = [&](int x, int y) {
        // Rows are packed at 64 pixels of four bytes each, so pixel (8, 32) starts at byte (32 *
        // 64 + 8) * 4 = 8224.
        const uint8_t* p = &icon->pixels[(static_cast<size_t>(y) * 64 + x) * 4];
        return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
    };
    // The red half ends at x = 32 after scaling. Both samples sit 24 pixels from that edge, where
    // blending cannot change them, and the bytes are in the order red, green, blue, alpha.
    EXPECT_EQ(pixel(8, 32), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(56, 32)[3], 0);
    EXPECT_FALSE(none);
    EXPECT_FALSE(tooLarge);
}
