#include "AtspiRoleMapping.h"

#include "AccessibilityVocabulary.h"

#include <atspi/atspi-constants.h>
#include <glib.h>

namespace tactory {
namespace {

constexpr AtspiRoleInfo map(std::string_view atspiName, std::string_view role, std::string_view subrole = {}) {
    return {atspiName, role, subrole};
}

// One case per AT-SPI role and no default: a role added to AT-SPI must be mapped here before the
// build passes. Several AT-SPI roles fall onto one role of the seam; the comments say why when the
// choice is not the obvious one. Roles whose meaning depends on their place in the tree (a menu
// inside a menu bar, a multi-line text) are refined by the accessibility service, not here.
constexpr AtspiRoleInfo mapRole(AtspiRole role) {
    switch (role) {
    case ATSPI_ROLE_INVALID: return map("invalid", ax::role::unknown);
    case ATSPI_ROLE_ACCELERATOR_LABEL: return map("accelerator label", ax::role::staticText);
    // Message dialogs are top-level windows with this role in GTK.
    case ATSPI_ROLE_ALERT: return map("alert", ax::role::window, ax::subrole::dialog);
    case ATSPI_ROLE_ANIMATION: return map("animation", ax::role::image);
    case ATSPI_ROLE_ARROW: return map("arrow", ax::role::image);
    case ATSPI_ROLE_CALENDAR: return map("calendar", ax::role::group);
    case ATSPI_ROLE_CANVAS: return map("canvas", ax::role::group);
    case ATSPI_ROLE_CHECK_BOX: return map("check box", ax::role::checkBox);
    case ATSPI_ROLE_CHECK_MENU_ITEM: return map("check menu item", ax::role::menuItem);
    case ATSPI_ROLE_COLOR_CHOOSER: return map("color chooser", ax::role::group);
    // Column headers are clickable header cells (GTK's tree view makes them buttons).
    case ATSPI_ROLE_COLUMN_HEADER: return map("column header", ax::role::cell);
    case ATSPI_ROLE_COMBO_BOX: return map("combo box", ax::role::popUpButton);
    case ATSPI_ROLE_DATE_EDITOR: return map("date editor", ax::role::dateField);
    case ATSPI_ROLE_DESKTOP_ICON: return map("desktop icon", ax::role::image);
    case ATSPI_ROLE_DESKTOP_FRAME: return map("desktop frame", ax::role::group);
    case ATSPI_ROLE_DIAL: return map("dial", ax::role::slider);
    case ATSPI_ROLE_DIALOG: return map("dialog", ax::role::window, ax::subrole::dialog);
    case ATSPI_ROLE_DIRECTORY_PANE: return map("directory pane", ax::role::group);
    case ATSPI_ROLE_DRAWING_AREA: return map("drawing area", ax::role::group);
    case ATSPI_ROLE_FILE_CHOOSER: return map("file chooser", ax::role::group);
    // GTK's boxes and Qt's plain widgets: structure without meaning of their own.
    case ATSPI_ROLE_FILLER: return map("filler", ax::role::group);
    case ATSPI_ROLE_FOCUS_TRAVERSABLE: return map("focus traversable", ax::role::group);
    case ATSPI_ROLE_FONT_CHOOSER: return map("font chooser", ax::role::group);
    case ATSPI_ROLE_FRAME: return map("frame", ax::role::window, ax::subrole::standardWindow);
    case ATSPI_ROLE_GLASS_PANE: return map("glass pane", ax::role::group);
    case ATSPI_ROLE_HTML_CONTAINER: return map("html container", ax::role::group);
    case ATSPI_ROLE_ICON: return map("icon", ax::role::image);
    case ATSPI_ROLE_IMAGE: return map("image", ax::role::image);
    // A window inside a window (a multiple-document area): a group, not a top-level window.
    case ATSPI_ROLE_INTERNAL_FRAME: return map("internal frame", ax::role::group);
    case ATSPI_ROLE_LABEL: return map("label", ax::role::staticText);
    case ATSPI_ROLE_LAYERED_PANE: return map("layered pane", ax::role::group);
    case ATSPI_ROLE_LIST: return map("list", ax::role::list);
    // List items are the rows of their list, so that long lists show their visible rows only.
    case ATSPI_ROLE_LIST_ITEM: return map("list item", ax::role::row);
    // A menu is a submenu item that owns its items (GTK flattens the two); one directly inside a
    // menu bar becomes a menu bar item, see the accessibility service.
    case ATSPI_ROLE_MENU: return map("menu", ax::role::menu);
    case ATSPI_ROLE_MENU_BAR: return map("menu bar", ax::role::menuBar);
    case ATSPI_ROLE_MENU_ITEM: return map("menu item", ax::role::menuItem);
    case ATSPI_ROLE_OPTION_PANE: return map("option pane", ax::role::group);
    // Tabs are radio buttons of their tab group: one of them is chosen.
    case ATSPI_ROLE_PAGE_TAB: return map("page tab", ax::role::radioButton);
    case ATSPI_ROLE_PAGE_TAB_LIST: return map("page tab list", ax::role::tabGroup);
    case ATSPI_ROLE_PANEL: return map("panel", ax::role::group);
    case ATSPI_ROLE_PASSWORD_TEXT: return map("password text", ax::role::textField, ax::subrole::secureTextField);
    case ATSPI_ROLE_POPUP_MENU: return map("popup menu", ax::role::menu);
    case ATSPI_ROLE_PROGRESS_BAR: return map("progress bar", ax::role::progressIndicator);
    case ATSPI_ROLE_PUSH_BUTTON: return map("push button", ax::role::button);
    case ATSPI_ROLE_RADIO_BUTTON: return map("radio button", ax::role::radioButton);
    case ATSPI_ROLE_RADIO_MENU_ITEM: return map("radio menu item", ax::role::menuItem);
    case ATSPI_ROLE_ROOT_PANE: return map("root pane", ax::role::group);
    case ATSPI_ROLE_ROW_HEADER: return map("row header", ax::role::cell);
    case ATSPI_ROLE_SCROLL_BAR: return map("scroll bar", ax::role::scrollBar);
    case ATSPI_ROLE_SCROLL_PANE: return map("scroll pane", ax::role::scrollArea);
    // Separators carry nothing to read or press; as unknown elements the walk leaves them out.
    case ATSPI_ROLE_SEPARATOR: return map("separator", ax::role::unknown);
    case ATSPI_ROLE_SLIDER: return map("slider", ax::role::slider);
    // A number field with stepper arrows; its value is the number.
    case ATSPI_ROLE_SPIN_BUTTON: return map("spin button", ax::role::incrementor);
    case ATSPI_ROLE_SPLIT_PANE: return map("split pane", ax::role::splitGroup);
    case ATSPI_ROLE_STATUS_BAR: return map("status bar", ax::role::group);
    case ATSPI_ROLE_TABLE: return map("table", ax::role::table);
    case ATSPI_ROLE_TABLE_CELL: return map("table cell", ax::role::cell);
    case ATSPI_ROLE_TABLE_COLUMN_HEADER: return map("table column header", ax::role::cell);
    case ATSPI_ROLE_TABLE_ROW_HEADER: return map("table row header", ax::role::cell);
    case ATSPI_ROLE_TEAROFF_MENU_ITEM: return map("tearoff menu item", ax::role::menuItem);
    case ATSPI_ROLE_TERMINAL: return map("terminal", ax::role::textArea);
    // GTK 3's one-line entries have this role too; multi-line texts become text areas in the service.
    case ATSPI_ROLE_TEXT: return map("text", ax::role::textField);
    // Toggle buttons are check boxes that look like buttons.
    case ATSPI_ROLE_TOGGLE_BUTTON: return map("toggle button", ax::role::checkBox, ax::subrole::toggle);
    case ATSPI_ROLE_TOOL_BAR: return map("tool bar", ax::role::toolbar);
    case ATSPI_ROLE_TOOL_TIP: return map("tool tip", ax::role::helpTag);
    case ATSPI_ROLE_TREE: return map("tree", ax::role::outline);
    case ATSPI_ROLE_TREE_TABLE: return map("tree table", ax::role::outline);
    case ATSPI_ROLE_UNKNOWN: return map("unknown", ax::role::unknown);
    case ATSPI_ROLE_VIEWPORT: return map("viewport", ax::role::group);
    // Popup and tooltip windows of GTK 3 and Qt; ordinary windows are frames.
    case ATSPI_ROLE_WINDOW: return map("window", ax::role::window);
    case ATSPI_ROLE_EXTENDED: return map("extended", ax::role::unknown);
    case ATSPI_ROLE_HEADER: return map("header", ax::role::group);
    case ATSPI_ROLE_FOOTER: return map("footer", ax::role::group);
    // Paragraphs keep their words in the Text interface, not in child elements: read them as text.
    case ATSPI_ROLE_PARAGRAPH: return map("paragraph", ax::role::staticText);
    case ATSPI_ROLE_RULER: return map("ruler", ax::role::ruler);
    case ATSPI_ROLE_APPLICATION: return map("application", ax::role::application);
    case ATSPI_ROLE_AUTOCOMPLETE: return map("autocomplete", ax::role::comboBox);
    case ATSPI_ROLE_EDITBAR: return map("edit bar", ax::role::textField);
    case ATSPI_ROLE_EMBEDDED: return map("embedded component", ax::role::group);
    case ATSPI_ROLE_ENTRY: return map("entry", ax::role::textField);
    case ATSPI_ROLE_CHART: return map("chart", ax::role::image);
    case ATSPI_ROLE_CAPTION: return map("caption", ax::role::staticText);
    case ATSPI_ROLE_DOCUMENT_FRAME: return map("document frame", ax::role::group);
    case ATSPI_ROLE_HEADING: return map("heading", ax::role::heading);
    case ATSPI_ROLE_PAGE: return map("page", ax::role::group);
    case ATSPI_ROLE_SECTION: return map("section", ax::role::group);
    case ATSPI_ROLE_REDUNDANT_OBJECT: return map("redundant object", ax::role::unknown);
    case ATSPI_ROLE_FORM: return map("form", ax::role::group);
    case ATSPI_ROLE_LINK: return map("link", ax::role::link);
    case ATSPI_ROLE_INPUT_METHOD_WINDOW: return map("input method window", ax::role::window);
    case ATSPI_ROLE_TABLE_ROW: return map("table row", ax::role::row);
    case ATSPI_ROLE_TREE_ITEM: return map("tree item", ax::role::row, ax::subrole::outlineRow);
    case ATSPI_ROLE_DOCUMENT_SPREADSHEET: return map("document spreadsheet", ax::role::group);
    case ATSPI_ROLE_DOCUMENT_PRESENTATION: return map("document presentation", ax::role::group);
    case ATSPI_ROLE_DOCUMENT_TEXT: return map("document text", ax::role::textArea);
    // Web documents are the web areas that the snapshot treats as web content.
    case ATSPI_ROLE_DOCUMENT_WEB: return map("document web", ax::role::webArea);
    case ATSPI_ROLE_DOCUMENT_EMAIL: return map("document email", ax::role::group);
    case ATSPI_ROLE_COMMENT: return map("comment", ax::role::group);
    case ATSPI_ROLE_LIST_BOX: return map("list box", ax::role::list);
    case ATSPI_ROLE_GROUPING: return map("grouping", ax::role::group);
    case ATSPI_ROLE_IMAGE_MAP: return map("image map", ax::role::image);
    case ATSPI_ROLE_NOTIFICATION: return map("notification", ax::role::group);
    case ATSPI_ROLE_INFO_BAR: return map("info bar", ax::role::group);
    case ATSPI_ROLE_LEVEL_BAR: return map("level bar", ax::role::levelIndicator);
    case ATSPI_ROLE_TITLE_BAR: return map("title bar", ax::role::group);
    case ATSPI_ROLE_BLOCK_QUOTE: return map("block quote", ax::role::group);
    case ATSPI_ROLE_AUDIO: return map("audio", ax::role::group);
    case ATSPI_ROLE_VIDEO: return map("video", ax::role::group);
    case ATSPI_ROLE_DEFINITION: return map("definition", ax::role::group);
    case ATSPI_ROLE_ARTICLE: return map("article", ax::role::group);
    case ATSPI_ROLE_LANDMARK: return map("landmark", ax::role::group);
    case ATSPI_ROLE_LOG: return map("log", ax::role::group);
    case ATSPI_ROLE_MARQUEE: return map("marquee", ax::role::group);
    case ATSPI_ROLE_MATH: return map("math", ax::role::group);
    case ATSPI_ROLE_RATING: return map("rating", ax::role::levelIndicator);
    case ATSPI_ROLE_TIMER: return map("timer", ax::role::group);
    case ATSPI_ROLE_STATIC: return map("static", ax::role::staticText);
    case ATSPI_ROLE_MATH_FRACTION: return map("math fraction", ax::role::group);
    case ATSPI_ROLE_MATH_ROOT: return map("math root", ax::role::group);
    case ATSPI_ROLE_SUBSCRIPT: return map("subscript", ax::role::group);
    case ATSPI_ROLE_SUPERSCRIPT: return map("superscript", ax::role::group);
    case ATSPI_ROLE_DESCRIPTION_LIST: return map("description list", ax::role::list);
    case ATSPI_ROLE_DESCRIPTION_TERM: return map("description term", ax::role::group);
    case ATSPI_ROLE_DESCRIPTION_VALUE: return map("description value", ax::role::group);
    case ATSPI_ROLE_FOOTNOTE: return map("footnote", ax::role::group);
    case ATSPI_ROLE_CONTENT_DELETION: return map("content deletion", ax::role::group);
    case ATSPI_ROLE_CONTENT_INSERTION: return map("content insertion", ax::role::group);
    case ATSPI_ROLE_MARK: return map("mark", ax::role::group);
    case ATSPI_ROLE_SUGGESTION: return map("suggestion", ax::role::group);
    case ATSPI_ROLE_PUSH_BUTTON_MENU: return map("push button menu", ax::role::menuButton);
    // Not a role: the end marker of the enumeration.
    case ATSPI_ROLE_LAST_DEFINED: return map("invalid", ax::role::unknown);
    }
    return map("invalid", ax::role::unknown);
}

}  // namespace

uint32_t atspiRoleLimit() { return ATSPI_ROLE_LAST_DEFINED; }

AtspiRoleInfo atspiRoleInfo(uint32_t atspiRole) {
    if (atspiRole >= atspiRoleLimit()) return mapRole(ATSPI_ROLE_INVALID);
    return mapRole(static_cast<AtspiRole>(atspiRole));
}

std::optional<uint32_t> atspiRoleFromName(std::string_view name) {
    for (uint32_t role = 0; role < atspiRoleLimit(); ++role) {
        if (mapRole(static_cast<AtspiRole>(role)).atspiName == name) return role;
    }
    return std::nullopt;
}

std::string atspiLocalizedRoleName(uint32_t atspiRole) {
    std::string english(atspiRoleInfo(atspiRole).atspiName);
    // AT-SPI's own translations of its role names, in the desktop's language.
    return g_dgettext("at-spi2-core", english.c_str());
}

bool looksLikeWidgetClassName(std::string_view name) {
    if (name.size() < 4 || !(name[0] >= 'A' && name[0] <= 'Z')) return false;
    int parts = 0;
    bool lowerInPart = false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
        if (!upper && !lower && !digit) return false;
        if (upper) {
            // A part is a capital followed by at least one small letter.
            if (i > 0 && !lowerInPart) return false;
            parts += 1;
            lowerInPart = false;
        } else if (lower) {
            lowerInPart = true;
        }
    }
    return parts >= 2 && lowerInPart;
}

}  // namespace tactory
