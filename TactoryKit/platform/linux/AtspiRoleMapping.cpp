#include "AtspiRoleMapping.h"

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
    case ATSPI_ROLE_INVALID: return map("invalid", "AXUnknown");
    case ATSPI_ROLE_ACCELERATOR_LABEL: return map("accelerator label", "AXStaticText");
    // Message dialogs are top-level windows with this role in GTK.
    case ATSPI_ROLE_ALERT: return map("alert", "AXWindow", "AXDialog");
    case ATSPI_ROLE_ANIMATION: return map("animation", "AXImage");
    case ATSPI_ROLE_ARROW: return map("arrow", "AXImage");
    case ATSPI_ROLE_CALENDAR: return map("calendar", "AXGroup");
    case ATSPI_ROLE_CANVAS: return map("canvas", "AXGroup");
    case ATSPI_ROLE_CHECK_BOX: return map("check box", "AXCheckBox");
    case ATSPI_ROLE_CHECK_MENU_ITEM: return map("check menu item", "AXMenuItem");
    case ATSPI_ROLE_COLOR_CHOOSER: return map("color chooser", "AXGroup");
    // Column headers are clickable header cells (GTK's tree view makes them buttons).
    case ATSPI_ROLE_COLUMN_HEADER: return map("column header", "AXCell");
    case ATSPI_ROLE_COMBO_BOX: return map("combo box", "AXPopUpButton");
    case ATSPI_ROLE_DATE_EDITOR: return map("date editor", "AXDateField");
    case ATSPI_ROLE_DESKTOP_ICON: return map("desktop icon", "AXImage");
    case ATSPI_ROLE_DESKTOP_FRAME: return map("desktop frame", "AXGroup");
    case ATSPI_ROLE_DIAL: return map("dial", "AXSlider");
    case ATSPI_ROLE_DIALOG: return map("dialog", "AXWindow", "AXDialog");
    case ATSPI_ROLE_DIRECTORY_PANE: return map("directory pane", "AXGroup");
    case ATSPI_ROLE_DRAWING_AREA: return map("drawing area", "AXGroup");
    case ATSPI_ROLE_FILE_CHOOSER: return map("file chooser", "AXGroup");
    // GTK's boxes and Qt's plain widgets: structure without meaning of their own.
    case ATSPI_ROLE_FILLER: return map("filler", "AXGroup");
    case ATSPI_ROLE_FOCUS_TRAVERSABLE: return map("focus traversable", "AXGroup");
    case ATSPI_ROLE_FONT_CHOOSER: return map("font chooser", "AXGroup");
    case ATSPI_ROLE_FRAME: return map("frame", "AXWindow", "AXStandardWindow");
    case ATSPI_ROLE_GLASS_PANE: return map("glass pane", "AXGroup");
    case ATSPI_ROLE_HTML_CONTAINER: return map("html container", "AXGroup");
    case ATSPI_ROLE_ICON: return map("icon", "AXImage");
    case ATSPI_ROLE_IMAGE: return map("image", "AXImage");
    // A window inside a window (a multiple-document area): a group, not a top-level window.
    case ATSPI_ROLE_INTERNAL_FRAME: return map("internal frame", "AXGroup");
    case ATSPI_ROLE_LABEL: return map("label", "AXStaticText");
    case ATSPI_ROLE_LAYERED_PANE: return map("layered pane", "AXGroup");
    case ATSPI_ROLE_LIST: return map("list", "AXList");
    // List items are the rows of their list, so that long lists show their visible rows only.
    case ATSPI_ROLE_LIST_ITEM: return map("list item", "AXRow");
    // A menu is a submenu item that owns its items (GTK flattens the two); one directly inside a
    // menu bar becomes a menu bar item, see the accessibility service.
    case ATSPI_ROLE_MENU: return map("menu", "AXMenu");
    case ATSPI_ROLE_MENU_BAR: return map("menu bar", "AXMenuBar");
    case ATSPI_ROLE_MENU_ITEM: return map("menu item", "AXMenuItem");
    case ATSPI_ROLE_OPTION_PANE: return map("option pane", "AXGroup");
    // Tabs are radio buttons of their tab group: one of them is chosen.
    case ATSPI_ROLE_PAGE_TAB: return map("page tab", "AXRadioButton");
    case ATSPI_ROLE_PAGE_TAB_LIST: return map("page tab list", "AXTabGroup");
    case ATSPI_ROLE_PANEL: return map("panel", "AXGroup");
    case ATSPI_ROLE_PASSWORD_TEXT: return map("password text", "AXTextField", "AXSecureTextField");
    case ATSPI_ROLE_POPUP_MENU: return map("popup menu", "AXMenu");
    case ATSPI_ROLE_PROGRESS_BAR: return map("progress bar", "AXProgressIndicator");
    case ATSPI_ROLE_PUSH_BUTTON: return map("push button", "AXButton");
    case ATSPI_ROLE_RADIO_BUTTON: return map("radio button", "AXRadioButton");
    case ATSPI_ROLE_RADIO_MENU_ITEM: return map("radio menu item", "AXMenuItem");
    case ATSPI_ROLE_ROOT_PANE: return map("root pane", "AXGroup");
    case ATSPI_ROLE_ROW_HEADER: return map("row header", "AXCell");
    case ATSPI_ROLE_SCROLL_BAR: return map("scroll bar", "AXScrollBar");
    case ATSPI_ROLE_SCROLL_PANE: return map("scroll pane", "AXScrollArea");
    // Separators carry nothing to read or press; as unknown elements the walk leaves them out.
    case ATSPI_ROLE_SEPARATOR: return map("separator", "AXUnknown");
    case ATSPI_ROLE_SLIDER: return map("slider", "AXSlider");
    // A number field with stepper arrows; its value is the number.
    case ATSPI_ROLE_SPIN_BUTTON: return map("spin button", "AXIncrementor");
    case ATSPI_ROLE_SPLIT_PANE: return map("split pane", "AXSplitGroup");
    case ATSPI_ROLE_STATUS_BAR: return map("status bar", "AXGroup");
    case ATSPI_ROLE_TABLE: return map("table", "AXTable");
    case ATSPI_ROLE_TABLE_CELL: return map("table cell", "AXCell");
    case ATSPI_ROLE_TABLE_COLUMN_HEADER: return map("table column header", "AXCell");
    case ATSPI_ROLE_TABLE_ROW_HEADER: return map("table row header", "AXCell");
    case ATSPI_ROLE_TEAROFF_MENU_ITEM: return map("tearoff menu item", "AXMenuItem");
    case ATSPI_ROLE_TERMINAL: return map("terminal", "AXTextArea");
    // GTK 3's one-line entries have this role too; multi-line texts become text areas in the service.
    case ATSPI_ROLE_TEXT: return map("text", "AXTextField");
    // Toggle buttons are check boxes that look like buttons.
    case ATSPI_ROLE_TOGGLE_BUTTON: return map("toggle button", "AXCheckBox", "AXToggle");
    case ATSPI_ROLE_TOOL_BAR: return map("tool bar", "AXToolbar");
    case ATSPI_ROLE_TOOL_TIP: return map("tool tip", "AXHelpTag");
    case ATSPI_ROLE_TREE: return map("tree", "AXOutline");
    case ATSPI_ROLE_TREE_TABLE: return map("tree table", "AXOutline");
    case ATSPI_ROLE_UNKNOWN: return map("unknown", "AXUnknown");
    case ATSPI_ROLE_VIEWPORT: return map("viewport", "AXGroup");
    // Popup and tooltip windows of GTK 3 and Qt; ordinary windows are frames.
    case ATSPI_ROLE_WINDOW: return map("window", "AXWindow");
    case ATSPI_ROLE_EXTENDED: return map("extended", "AXUnknown");
    case ATSPI_ROLE_HEADER: return map("header", "AXGroup");
    case ATSPI_ROLE_FOOTER: return map("footer", "AXGroup");
    // Paragraphs keep their words in the Text interface, not in child elements: read them as text.
    case ATSPI_ROLE_PARAGRAPH: return map("paragraph", "AXStaticText");
    case ATSPI_ROLE_RULER: return map("ruler", "AXRuler");
    case ATSPI_ROLE_APPLICATION: return map("application", "AXApplication");
    case ATSPI_ROLE_AUTOCOMPLETE: return map("autocomplete", "AXComboBox");
    case ATSPI_ROLE_EDITBAR: return map("edit bar", "AXTextField");
    case ATSPI_ROLE_EMBEDDED: return map("embedded component", "AXGroup");
    case ATSPI_ROLE_ENTRY: return map("entry", "AXTextField");
    case ATSPI_ROLE_CHART: return map("chart", "AXImage");
    case ATSPI_ROLE_CAPTION: return map("caption", "AXStaticText");
    case ATSPI_ROLE_DOCUMENT_FRAME: return map("document frame", "AXGroup");
    case ATSPI_ROLE_HEADING: return map("heading", "AXHeading");
    case ATSPI_ROLE_PAGE: return map("page", "AXGroup");
    case ATSPI_ROLE_SECTION: return map("section", "AXGroup");
    case ATSPI_ROLE_REDUNDANT_OBJECT: return map("redundant object", "AXUnknown");
    case ATSPI_ROLE_FORM: return map("form", "AXGroup");
    case ATSPI_ROLE_LINK: return map("link", "AXLink");
    case ATSPI_ROLE_INPUT_METHOD_WINDOW: return map("input method window", "AXWindow");
    case ATSPI_ROLE_TABLE_ROW: return map("table row", "AXRow");
    case ATSPI_ROLE_TREE_ITEM: return map("tree item", "AXRow", "AXOutlineRow");
    case ATSPI_ROLE_DOCUMENT_SPREADSHEET: return map("document spreadsheet", "AXGroup");
    case ATSPI_ROLE_DOCUMENT_PRESENTATION: return map("document presentation", "AXGroup");
    case ATSPI_ROLE_DOCUMENT_TEXT: return map("document text", "AXTextArea");
    // Web documents are the web areas that the snapshot treats as web content.
    case ATSPI_ROLE_DOCUMENT_WEB: return map("document web", "AXWebArea");
    case ATSPI_ROLE_DOCUMENT_EMAIL: return map("document email", "AXGroup");
    case ATSPI_ROLE_COMMENT: return map("comment", "AXGroup");
    case ATSPI_ROLE_LIST_BOX: return map("list box", "AXList");
    case ATSPI_ROLE_GROUPING: return map("grouping", "AXGroup");
    case ATSPI_ROLE_IMAGE_MAP: return map("image map", "AXImage");
    case ATSPI_ROLE_NOTIFICATION: return map("notification", "AXGroup");
    case ATSPI_ROLE_INFO_BAR: return map("info bar", "AXGroup");
    case ATSPI_ROLE_LEVEL_BAR: return map("level bar", "AXLevelIndicator");
    case ATSPI_ROLE_TITLE_BAR: return map("title bar", "AXGroup");
    case ATSPI_ROLE_BLOCK_QUOTE: return map("block quote", "AXGroup");
    case ATSPI_ROLE_AUDIO: return map("audio", "AXGroup");
    case ATSPI_ROLE_VIDEO: return map("video", "AXGroup");
    case ATSPI_ROLE_DEFINITION: return map("definition", "AXGroup");
    case ATSPI_ROLE_ARTICLE: return map("article", "AXGroup");
    case ATSPI_ROLE_LANDMARK: return map("landmark", "AXGroup");
    case ATSPI_ROLE_LOG: return map("log", "AXGroup");
    case ATSPI_ROLE_MARQUEE: return map("marquee", "AXGroup");
    case ATSPI_ROLE_MATH: return map("math", "AXGroup");
    case ATSPI_ROLE_RATING: return map("rating", "AXLevelIndicator");
    case ATSPI_ROLE_TIMER: return map("timer", "AXGroup");
    case ATSPI_ROLE_STATIC: return map("static", "AXStaticText");
    case ATSPI_ROLE_MATH_FRACTION: return map("math fraction", "AXGroup");
    case ATSPI_ROLE_MATH_ROOT: return map("math root", "AXGroup");
    case ATSPI_ROLE_SUBSCRIPT: return map("subscript", "AXGroup");
    case ATSPI_ROLE_SUPERSCRIPT: return map("superscript", "AXGroup");
    case ATSPI_ROLE_DESCRIPTION_LIST: return map("description list", "AXList");
    case ATSPI_ROLE_DESCRIPTION_TERM: return map("description term", "AXGroup");
    case ATSPI_ROLE_DESCRIPTION_VALUE: return map("description value", "AXGroup");
    case ATSPI_ROLE_FOOTNOTE: return map("footnote", "AXGroup");
    case ATSPI_ROLE_CONTENT_DELETION: return map("content deletion", "AXGroup");
    case ATSPI_ROLE_CONTENT_INSERTION: return map("content insertion", "AXGroup");
    case ATSPI_ROLE_MARK: return map("mark", "AXGroup");
    case ATSPI_ROLE_SUGGESTION: return map("suggestion", "AXGroup");
    case ATSPI_ROLE_PUSH_BUTTON_MENU: return map("push button menu", "AXMenuButton");
    // Not a role: the end marker of the enumeration.
    case ATSPI_ROLE_LAST_DEFINED: return map("invalid", "AXUnknown");
    }
    return map("invalid", "AXUnknown");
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
