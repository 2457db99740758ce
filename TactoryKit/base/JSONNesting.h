#pragma once

// How deeply arrays and objects nest in a JSON text, measured before parsing: parsing, copying and
// serialising JSON recurse, so a text nested too deeply is refused before it reaches the parser.

#include <cstddef>
#include <optional>
#include <string_view>

namespace tactory {

// True when arrays and objects in `text` nest deeper than `limit`; brackets inside strings do not count.
bool jsonNestingExceeds(std::string_view text, size_t limit);
// The offset of the first bracket in `text` that opens a level deeper than `limit`, if any.
std::optional<size_t> jsonNestingExcessOffset(std::string_view text, size_t limit);

}  // namespace tactory
