// The command line: the input split at NUL bytes into arguments.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "TactoryCLI.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.emplace_back();
        } else {
            arguments.back() += static_cast<char>(data[i]);
        }
    }
    try {
        tactory::parseTactoryCLI(arguments);
    } catch (const tactory::TactoryCLIError&) {
        // A refused command line is an answer.
    }
    return 0;
}
