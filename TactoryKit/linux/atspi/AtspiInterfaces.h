#pragma once

// The AT-SPI interfaces this backend uses, as bits, and the bit of an interface's D-Bus name.

#include <cstdint>

namespace tactory {

namespace AtspiInterface {
inline constexpr uint32_t action = 1u << 0;
inline constexpr uint32_t component = 1u << 1;
inline constexpr uint32_t text = 1u << 2;
inline constexpr uint32_t editableText = 1u << 3;
inline constexpr uint32_t value = 1u << 4;
inline constexpr uint32_t hyperlink = 1u << 5;
inline constexpr uint32_t selection = 1u << 6;
inline constexpr uint32_t table = 1u << 7;
inline constexpr uint32_t application = 1u << 8;
}  // namespace AtspiInterface

uint32_t atspiInterfaceBit(const char* interfaceName);

}  // namespace tactory
