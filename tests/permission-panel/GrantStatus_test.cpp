/*
 * Checks how a small JSON status becomes two permission flags, first from text and then from a
 * file. In both paths input that cannot be used yields a status with both flags false, never an
 * error, so a caller cannot tell a broken file from a denial. The file tests write into a
 * directory of their own, removed after each test.
 */
#include "GrantStatus.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(GrantStatus, ReadsTheTwoBooleanMembersOnly) {
    // A flag is set only by a JSON true: the string "true" and the number 1 leave it false. The
    // object with no closing brace loses its accessibility flag too, so a partly written file
    // grants nothing.
    const std::pair<const char*, GrantStatus> cases[] = {
        {R"({"accessibility": true, "screenRecording": true})", {true, true}},
        {R"({"accessibility": true})", {true, false}},
        {R"({"screenRecording": true, "other": 1})", {false, true}},
        {R"({"accessibility": "true", "screenRecording": 1})", {false, false}},
        {R"({"accessibility": null})", {false, false}},
        {R"([true, true])", {false, false}},
        {R"(true)", {false, false}},
        {R"({"accessibility": true)", {false, false}},
        {"", {false, false}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(GrantStatus::parse(text), expected) << text;
}

class GrantStatusFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time from sharing, and then
        // deleting, one directory.
        directory_ = fs::temp_directory_path() / ("corvane-status-" + std::to_string(::getpid()));
        fs::create_directories(directory_);
    }
    void TearDown() override { fs::remove_all(directory_); }
    fs::path directory_;
};

TEST_F(GrantStatusFile, OnlyABoundedRegularFileIsRead) {
    EXPECT_EQ(GrantStatus::read(std::nullopt), GrantStatus{});
    EXPECT_EQ(GrantStatus::read((directory_ / "missing.json").string()), GrantStatus{});

    auto good = directory_ / "status.json";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // read() opens the file.
    std::ofstream(good) << R"({"accessibility": true})";
    EXPECT_EQ(GrantStatus::read(good.string()), (GrantStatus{true, false}));

    // A FIFO nobody writes to must not hold the reader, nor a directory or a device count as a file.
    auto fifo = directory_ / "fifo";
    // Asserted because a missing path also reads as an empty status, and the next check would then
    // pass without testing a FIFO.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(GrantStatus::read(fifo.string()), GrantStatus{});
    EXPECT_EQ(GrantStatus::read(directory_.string()), GrantStatus{});
    EXPECT_EQ(GrantStatus::read(std::string("/dev/zero")), GrantStatus{});

    // Past the bound, even a valid object reads as nothing.
    auto large = directory_ / "large.json";
    // The padding alone fills the whole bound, so the JSON around it is certain to push the file
    // past the limit.
    std::ofstream(large) << R"({"accessibility": true, "pad": ")" << std::string(maxStatusFileBytes, 'x') << "\"}";
    EXPECT_EQ(GrantStatus::read(large.string()), GrantStatus{});
}

}  // namespace
}  // namespace corvane
