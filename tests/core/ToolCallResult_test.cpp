/*
 * Checks how tool results turn into JSON: the order of content items, the error flag, the base64
 * form of images and the choice of the primary text. Results and items are built directly and
 * compared with whole JSON values, so an extra or missing key fails too.
 */
#include "ToolCallResult.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nlohmann::json;
using tactory::ToolCallResult;
using tactory::ToolResultContentItem;

TEST(ToolCallResult, TextResultHasOneTextItemAndTheErrorFlag) {
    EXPECT_EQ(ToolCallResult::text("x", true).asDictionary(),
              json::parse(R"({"content":[{"type":"text","text":"x"}],"isError":true})"));
    // Without a second argument the error flag is false, and an empty text still yields an item.
    EXPECT_EQ(ToolCallResult::text("").asDictionary(),
              json::parse(R"({"content":[{"type":"text","text":""}],"isError":false})"));
}

TEST(ToolCallResult, ItemsKeepTheirOrderInTheDictionary) {
    // The bytes 1, 2, 3 split into the 6-bit values 0, 16, 8, 3, which are the letters A, Q, I, D.
    ToolCallResult result{{ToolResultContentItem::text("state"), ToolResultContentItem::pngImage({1, 2, 3})}, false};
    EXPECT_EQ(result.asDictionary(), json::parse(R"({"content":[{"type":"text","text":"state"},
        {"type":"image","data":"AQID","mimeType":"image/png"}],"isError":false})"));
}

TEST(ToolCallResult, PngImageDataIsPaddedStandardBase64) {
    struct Case {
        std::string bytes;
        std::string base64;
    };
    // Lengths 0 to 6 run through each padding twice or more. The last case yields the values 62
    // and 63, written + and / in the standard alphabet, and needs its explicit length because a
    // zero byte would end the literal.
    const std::vector<Case> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFB\xFF\x00\x3E", 4), "+/8APg=="},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        auto item = ToolResultContentItem::pngImage(bytes);
        EXPECT_EQ(item.dictionary, (json{{"type", "image"}, {"data", c.base64}, {"mimeType", "image/png"}}))
            << c.base64;
    }
}

TEST(ToolCallResult, Base64OfALargeImageHasNoLineBreaks) {
    std::vector<uint8_t> bytes(100000, 0xA5);
    std::string encoded = ToolResultContentItem::pngImage(bytes).dictionary["data"];
    // Integer division rounds up to whole groups of three: 100002 / 3 * 4 = 133336 characters.
    EXPECT_EQ(encoded.size(), (bytes.size() + 2) / 3 * 4);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
}

TEST(ToolCallResult, PrimaryTextIsTheFirstTextItem) {
    auto image = ToolResultContentItem::pngImage({0});
    auto text = [](const char* t) { return ToolResultContentItem::text(t); };
    struct Case {
        const char* name;
        std::vector<ToolResultContentItem> items;
        std::optional<std::string> expected;
    };
    // Items whose type is not the string "text" are passed over, but the first text item decides
    // the result even when its text is not a string.
    const std::vector<Case> cases = {
        {"image then text", {image, text("second")}, "second"},
        {"two texts", {text("one"), text("two")}, "one"},
        {"no items", {}, std::nullopt},
        {"only images", {image, image}, std::nullopt},
        {"empty items skipped", {ToolResultContentItem{}, text("after")}, "after"},
        {"first text item without a string stops the search",
         {ToolResultContentItem{{{"type", "text"}, {"text", 5}}}, text("later")},
         std::nullopt},
        {"type that is not a string is skipped", {ToolResultContentItem{{{"type", 1}}}, text("t")}, "t"},
    };
    for (const auto& c : cases) {
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((ToolCallResult{c.items, false}.primaryText()), c.expected) << c.name;
    }
}
