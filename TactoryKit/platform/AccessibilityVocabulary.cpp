#include "AccessibilityVocabulary.h"

namespace tactory::ax {

bool isGenericContainerRole(std::string_view name) { return name == role::group || name == role::unknown; }

bool isRowContainerRole(std::string_view name) {
    return name == role::outline || name == role::list || name == role::table || name == role::browser;
}

// A combo box of this vocabulary is the editable kind (AT-SPI's autocomplete); search fields are
// text fields with the search-field subrole.
bool isTextEntryRole(std::string_view name) {
    return name == role::textField || name == role::textArea || name == role::textView || name == role::comboBox;
}

}  // namespace tactory::ax
