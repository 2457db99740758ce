#pragma once

// What `tactory help` (and `--help`, `-h`) prints after the general help page: the environment
// variables that change what the commands do, examples with apps of this desktop, and where the
// documentation is. The page itself stays as it is; error messages show the page alone.

#include <string>

namespace tactory {

// Ends without a line feed; printing adds one.
std::string tactoryHelpDirections();

}  // namespace tactory
