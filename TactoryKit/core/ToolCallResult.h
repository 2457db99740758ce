#pragma once

// A tool's result: an ordered list of text and PNG image items plus the error flag.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tactory {

struct ToolResultContentItem {
    nlohmann::json dictionary = nlohmann::json::object();

    static ToolResultContentItem text(const std::string& text);
    static ToolResultContentItem pngImage(const std::vector<uint8_t>& pngData);
};

struct ToolCallResult {
    std::vector<ToolResultContentItem> content;
    bool isError = false;

    static ToolCallResult text(const std::string& text, bool isError = false);

    nlohmann::json asDictionary() const;
    // The text of the first text item, skipping empty items; absent when there is none.
    std::optional<std::string> primaryText() const;
};

// Standard Base64 (RFC 4648 alphabet, padded, no line breaks).
std::string base64Encoded(const uint8_t* bytes, size_t count);

}  // namespace tactory
