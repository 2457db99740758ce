#include "ProcessNames.h"

namespace tactory {

bool isScriptInterpreter(std::string_view fileName) {
    static constexpr std::string_view interpreters[] = {"python", "perl", "ruby", "node", "nodejs", "java", "gjs",
                                                        "tclsh", "wish", "sh", "bash", "dash", "lua", "php", "mono"};
    for (std::string_view interpreter : interpreters) {
        if (fileName.substr(0, interpreter.size()) != interpreter) continue;
        // A version may follow: "python3", "python3.11", "tclsh8.6", "lua5.4".
        std::string_view rest = fileName.substr(interpreter.size());
        if (rest.find_first_not_of("0123456789.") == std::string_view::npos) return true;
    }
    return false;
}

}  // namespace tactory
