#pragma once

// The one case fold by which app names, bundle identifiers and snapshot keys are compared: full
// Unicode case folding, so "éditeur" finds "Éditeur" and "STRASSE" finds "Straße".

#include <string>
#include <string_view>

namespace tactory {

// The text case-folded (Unicode full case folding, without the Turkic dotted-i special case).
// Invalid UTF-8 sequences become U+FFFD first.
std::string caseFolded(std::string_view text);
// Whether two texts are equal once case-folded.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace tactory
