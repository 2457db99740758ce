// A press_key key combination: parsed, or refused with a ComputerUseError.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ComputerUseError.h"
#include "KeyPressParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        tactory::KeyPressParser::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const tactory::ComputerUseError&) {
    }
    return 0;
}
