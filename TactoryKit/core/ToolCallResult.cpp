/*
 * Builds the JSON items of a tool's result and reads text back out of them. Each item factory
 * wraps one small JSON object, pngImage passing its bytes through base64Encoded first;
 * asDictionary gathers the items into one object, and primaryText searches the same items.
 */
#include "ToolCallResult.h"

namespace tactory {

std::string base64Encoded(const uint8_t* bytes, size_t count) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((count + 2) / 3 * 4);
    size_t i = 0;
    // Adding to i instead of writing count - 2 avoids unsigned wrap-around for counts below 2.
    for (; i + 2 < count; i += 3) {
        uint32_t n = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    // One byte left over gives two characters and two '=' signs (0x4D becomes TQ==); two bytes
    // give three characters and one.
    if (size_t rest = count - i; rest > 0) {
        uint32_t n = uint32_t(bytes[i]) << 16;
        if (rest == 2) n |= uint32_t(bytes[i + 1]) << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

ToolResultContentItem ToolResultContentItem::text(const std::string& text) {
    return {{{"type", "text"}, {"text", text}}};
}

ToolResultContentItem ToolResultContentItem::pngImage(const std::vector<uint8_t>& pngData) {
    return {{{"type", "image"}, {"data", base64Encoded(pngData.data(), pngData.size())}, {"mimeType", "image/png"}}};
}

ToolCallResult ToolCallResult::text(const std::string& text, bool isError) {
    return {{ToolResultContentItem::text(text)}, isError};
}

nlohmann::json ToolCallResult::asDictionary() const {
    // Starting from an explicit array makes empty content come out as [] and not null.
    auto items = nlohmann::json::array();
    for (const auto& item : content) items.push_back(item.dictionary);
    return {{"content", std::move(items)}, {"isError", isError}};
}

std::optional<std::string> ToolCallResult::primaryText() const {
    for (const auto& item : content) {
        if (item.dictionary.empty()) continue;
        auto type = item.dictionary.find("type");
        if (type == item.dictionary.end() || !type->is_string() || *type != "text") continue;
        auto text = item.dictionary.find("text");
        if (text != item.dictionary.end() && text->is_string()) return text->get<std::string>();
        // A text item whose text is missing or not a string ends the search; later items are not
        // tried.
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tactory
