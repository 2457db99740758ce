// The fixture's state file and command payload: both decoders take outside text. The first byte
// chooses the decoder; a decoded record must encode and decode back to itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FixtureRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        if (data[0] & 1) {
            auto state = tactory::decodedFixtureAppState(text);
            if (!(tactory::decodedFixtureAppState(tactory::encodedFixtureJSON(tactory::toJSON(state))) == state)) std::abort();
        } else {
            auto command = tactory::decodedFixtureCommand(text);
            if (!(tactory::decodedFixtureCommand(tactory::encodedFixtureJSON(tactory::toJSON(command))) == command)) std::abort();
        }
    } catch (const tactory::FixtureRecordError&) {
    }
    return 0;
}
