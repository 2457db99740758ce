#pragma once

// Writing a whole text to a file descriptor: short writes are continued and interrupted ones
// retried. False with errno set when the descriptor takes no more.

#include <string_view>

namespace tactory {

bool writeAllToDescriptor(int descriptor, std::string_view bytes);

}  // namespace tactory
