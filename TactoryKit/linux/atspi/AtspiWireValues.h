#pragma once

// The AT-SPI values that several replies share, read off a libdbus message: the state set (two
// 32-bit words) and the list of interface names.

#include <cstdint>

#include "DBusReplyReader.h"

namespace tactory {

// The states of an "au" list: its first two words, the first as the low half.
uint64_t atspiStateWords(DBusReplyReader words);
// The bits of AtspiInterface for the names of an "as" list.
uint32_t atspiInterfaceBits(DBusReplyReader names);

}  // namespace tactory
