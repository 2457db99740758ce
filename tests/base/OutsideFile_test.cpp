#include "OutsideFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tactory {
namespace {

TEST(OutsideFile, OnlyRegularFilesWithinTheBoundAreRead) {
    namespace fs = std::filesystem;
    fs::path directory = fs::temp_directory_path() / ("tactory-outside-" + std::to_string(::getpid()));
    fs::create_directories(directory);
    auto path = [&](const char* name) { return (directory / name).string(); };
    std::ofstream(path("small")) << "0123456789";
    // A FIFO without a writer: opening it for reading would block without O_NONBLOCK.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    // A sparse file far beyond the bound costs no disk and must not be read.
    int sparse = ::open(path("sparse").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(sparse, 0);
    ASSERT_EQ(::ftruncate(sparse, 1 << 30), 0);
    ::close(sparse);

    struct Case {
        std::string path;
        size_t bound;
        std::optional<std::string> contents;
        std::string refusal;
    };
    const Case cases[] = {
        {path("small"), 10, "0123456789", ""},
        {path("small"), 9, std::nullopt, "the file is larger than 9 bytes"},
        {path("missing"), 10, std::nullopt, "No such file or directory"},
        {directory.string(), 10, std::nullopt, "Is a directory"},
        {path("fifo"), 10, std::nullopt, "the file is not a regular file"},
        {"/dev/zero", 10, std::nullopt, "the file is not a regular file"},
        {path("sparse"), 64u << 20, std::nullopt, "the file is larger than 64 MiB"},
    };
    for (const auto& c : cases) {
        auto read = readOutsideFile(c.path, c.bound);
        EXPECT_EQ(read.contents, c.contents) << c.path;
        EXPECT_EQ(read.refusal, c.refusal) << c.path;
    }
    // A file the user names may be a stream: read, but never beyond the bound.
    EXPECT_EQ(readOutsideFile("/dev/zero", 1000, OutsideFileNamer::user).refusal, "the file is larger than 1000 bytes");
    EXPECT_EQ(readOutsideFile("/dev/null", 1000, OutsideFileNamer::user).contents, "");
    EXPECT_EQ(readOutsideFile(path("sparse"), 1000, OutsideFileNamer::user).refusal, "the file is larger than 1000 bytes");
    fs::remove_all(directory);
}

}  // namespace
}  // namespace tactory
