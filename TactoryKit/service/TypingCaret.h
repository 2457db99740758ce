#pragma once

// The caret the agent itself placed in a text: by a click into the text, then by each text typed
// there. type_text inserts at that caret while the text still holds what it held after the agent's
// own action (nothing else edited it meanwhile); everywhere else it appends, so no caret the user
// left in a field and no selection decides where typed text goes, and nothing is replaced.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tactory {

class TypingCaret {
public:
    void place(pid_t pid, std::string element, int64_t offset, std::string value) {
        placed_ = Placed{pid, std::move(element), offset, std::move(value)};
    }
    void forget() { placed_.reset(); }
    // The caret placed in this element, while the element still holds `value`.
    std::optional<int64_t> caretIn(pid_t pid, const std::string& element, const std::string& value) const {
        if (!placed_ || placed_->pid != pid || placed_->element != element || placed_->value != value) return std::nullopt;
        return placed_->offset;
    }

private:
    struct Placed {
        pid_t pid = 0;
        std::string element;  // the element's identity
        int64_t offset = 0;   // in characters
        std::string value;
    };
    std::optional<Placed> placed_;
};

}  // namespace tactory
