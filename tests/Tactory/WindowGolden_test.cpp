// Our own windows compared with golden screenshots. Run by tests/e2e/permission-windows.sh on a
// headless desktop of its own: it shows a window, then runs this test with the window's title and
// the golden's path. A capture may differ from the golden by a little in a few pixels (text
// rendering); anything more fails, and the capture is written beside for a look.
//   TACTORY_GOLDEN_WINDOW   the window's title
//   TACTORY_GOLDEN_PNG      the golden screenshot
//   TACTORY_GOLDEN_OUTPUT   where the capture is written (optional)
//   TACTORY_UPDATE_GOLDENS  "1": the capture replaces the golden

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "LinuxSession.h"
#include "PNGEncoding.h"
#include "X11WindowServer.h"

namespace tactory {
namespace {

constexpr int channelTolerance = 40;
constexpr double differingPixelShare = 0.01;

std::optional<RGBAImage> readPNG(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    RGBAImage result;
    result.width = int(image.width);
    result.height = int(image.height);
    result.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr)) return std::nullopt;
    return result;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

const char* variable(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

TEST(WindowGoldenLive, CaptureMatchesTheGolden) {
    const char* title = variable("TACTORY_GOLDEN_WINDOW");
    const char* golden = variable("TACTORY_GOLDEN_PNG");
    if (!title || !golden || !variable("DISPLAY")) GTEST_SKIP() << "no window to compare (run tests/e2e/permission-windows.sh)";
    LinuxSession session = LinuxSession::discover();
    X11WindowServer server(session.display, session.displayProblem());
    ASSERT_TRUE(server.isConnected());
    std::optional<ClientWindow> window;
    for (int attempt = 0; attempt < 50 && !window; ++attempt) {
        for (const auto& candidate : server.clientWindows()) {
            if (candidate.title == std::string(title) && candidate.isViewable) window = candidate;
        }
        if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(window) << "no window titled " << title;
    auto capture = server.captureWindow(window->windowID, int(window->bounds.size.width), int(window->bounds.size.height),
                                        std::chrono::milliseconds(3000));
    ASSERT_TRUE(capture);
    auto png = encodedPNG(*capture);
    ASSERT_TRUE(png);
    if (const char* output = variable("TACTORY_GOLDEN_OUTPUT")) writeFile(output, *png);
    if (const char* update = variable("TACTORY_UPDATE_GOLDENS"); update && std::string(update) == "1") {
        writeFile(golden, *png);
        return;
    }
    auto expected = readPNG(golden);
    ASSERT_TRUE(expected) << "cannot read " << golden;
    ASSERT_EQ(capture->width, expected->width);
    ASSERT_EQ(capture->height, expected->height);
    size_t differing = 0;
    for (size_t index = 0; index + 3 < capture->pixels.size(); index += 4) {
        for (size_t channel = 0; channel < 3; ++channel) {
            if (std::abs(int(capture->pixels[index + channel]) - int(expected->pixels[index + channel])) > channelTolerance) {
                ++differing;
                break;
            }
        }
    }
    size_t pixels = capture->pixels.size() / 4;
    EXPECT_LE(double(differing), differingPixelShare * double(pixels))
        << differing << " of " << pixels << " pixels differ from " << golden;
}

}  // namespace
}  // namespace tactory
