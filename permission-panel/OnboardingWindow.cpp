#include "OnboardingWindow.h"

#include "PanelDrawing.h"
#include "PermissionCheck.h"
#include "SettingsLauncher.h"
#include "WrappedText.h"

namespace corvane {
namespace {

constexpr int windowWidth = 520, windowHeight = 448;
constexpr int cardHeight = 72;

// What one Allow button needs when clicked. The controller pointer is borrowed; the struct itself
// belongs to the signal connection made in makeCard().
struct AllowTarget {
    OnboardingController* controller;
    std::string pane;
};

gboolean drawCardBackground(GtkWidget* widget, cairo_t* cairo, gpointer) {
    double width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    // Inset by half a pixel so that the 1-wide outline falls on whole pixels.
    roundedRectangle(cairo, 0.5, 0.5, width - 1, height - 1, 16);
    setSource(cairo, controlBackground);
    cairo_fill_preserve(cairo);
    setSource(cairo, separator);
    cairo_set_line_width(cairo, 1);
    cairo_stroke(cairo);
    // FALSE lets GTK draw the card's children on top of this background.
    return FALSE;
}

gboolean drawWindowBackground(GtkWidget* widget, cairo_t* cairo, gpointer) {
    setSource(cairo, windowBackground);
    cairo_rectangle(cairo, 0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    cairo_fill(cairo);
    return FALSE;
}

struct WrappedText {
    std::string text;
    std::string font;
    Colour colour;
    int width;
    int maxLines;
};

PangoLayout* wrappedLayout(GtkWidget* widget, const WrappedText& wrapped) {
    return wrappedTextLayout(gtk_widget_get_pango_context(widget), wrapped.text, wrapped.font, wrapped.width,
                             wrapped.maxLines);
}

gboolean drawWrappedText(GtkWidget* widget, cairo_t* cairo, gpointer data) {
    const auto& wrapped = *static_cast<const WrappedText*>(data);
    PangoLayout* layout = wrappedLayout(widget, wrapped);
    setSource(cairo, wrapped.colour);
    pango_cairo_show_layout(cairo, layout);
    g_object_unref(layout);
    return FALSE;
}

GtkWidget* makeWrappedText(WrappedText wrapped) {
    GtkWidget* area = gtk_drawing_area_new();
    PangoLayout* layout = wrappedLayout(area, wrapped);
    int height = 0;
    pango_layout_get_pixel_size(layout, nullptr, &height);
    g_object_unref(layout);
    gtk_widget_set_size_request(area, wrapped.width, height);
    auto* data = new WrappedText(std::move(wrapped));
    g_object_set_data_full(G_OBJECT(area), "corvane-text", data, [](gpointer pointer) { delete static_cast<WrappedText*>(pointer); });
    g_signal_connect(area, "draw", G_CALLBACK(drawWrappedText), data);
    return area;
}

gboolean drawAppIcon(GtkWidget*, cairo_t* cairo, gpointer data) {
    drawIcon(cairo, static_cast<GdkPixbuf*>(data), 0, 0, 72, 18);
    return TRUE;
}

void onAllowClicked(GtkButton*, gpointer data) {
    auto* target = static_cast<AllowTarget*>(data);
    target->controller->handleAllow(target->pane);
}

gboolean onStatusTick(gpointer data) {
    static_cast<OnboardingController*>(data)->refreshStatus();
    return G_SOURCE_CONTINUE;
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* onClose = static_cast<std::function<void()>*>(data);
    // Calling an empty std::function would throw, so a missing callback is skipped.
    if (*onClose) (*onClose)();
    return FALSE;
}

void installStyle() {
    // The rules apply to the whole screen, so adding them once per process is enough. They match
    // widget names and therefore also style the accessory panel's back button.
    static bool installed = false;
    if (installed) return;
    installed = true;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider,
                                    "#corvane-allow { background-image: none; background-color: #007aff; color: white;"
                                    " border: none; border-radius: 6px; box-shadow: none; min-height: 24px;"
                                    " padding: 2px 8px; font: 13px Sans; }"
                                    "#corvane-allow:hover { background-color: #1a86ff; }"
                                    "#corvane-allow:active { background-color: #0062cc; }"
                                    "#corvane-back { padding: 0; min-width: 0; min-height: 0; border-radius: 16px; }",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen's style keeps its own reference to the provider.
    g_object_unref(provider);
}

}  // namespace

// Exactly one of the button and the label is visible afterwards. Both widgets must exist, so
// makeCard() has to run first.
void PermissionCard::setGranted(bool value) {
    granted = value;
    gtk_widget_set_visible(actionButton, !granted);
    gtk_widget_set_visible(doneLabel, granted);
}

OnboardingController::OnboardingController(Options options, std::function<void()> onClose)
    : options_(std::move(options)), onClose_(std::move(onClose)) {
    makeContent();
}

OnboardingController::~OnboardingController() {
    // The timer is removed before anything it touches goes away. Destroying the window also frees
    // the buttons and their AllowTarget data, which point at this controller.
    if (statusTimer_) g_source_remove(statusTimer_);
    accessory_.reset();
    if (window_) gtk_widget_destroy(window_);
}

// Returns the finished row, and stores the button and the label in the card so that setGranted()
// can switch between them later.
GtkWidget* OnboardingController::makeCard(PermissionCard& card, const char* symbol, const char* title,
                                          const char* subtitle, const char* pane) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_size_request(row, -1, cardHeight);
    gtk_widget_set_app_paintable(row, TRUE);
    g_signal_connect(row, "draw", G_CALLBACK(drawCardBackground), nullptr);

    GtkWidget* image = makeSymbol(symbol, 22, systemBlue);
    gtk_widget_set_valign(image, GTK_ALIGN_CENTER);
    gtk_widget_set_size_request(image, 28, 28);
    gtk_widget_set_margin_start(image, 16);
    gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);

    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_margin_start(texts, 12);
    gtk_widget_set_margin_top(texts, 16);
    gtk_widget_set_margin_end(texts, 8);
    gtk_widget_set_valign(texts, GTK_ALIGN_START);
    GtkWidget* titleLabel = makeLabel(title, "Sans Semi-Bold 15px", {0, 0, 0, 0.85});
    GtkWidget* subtitleLabel = makeLabel(subtitle, "Sans 12px", secondaryLabel);
    for (GtkWidget* label : {titleLabel, subtitleLabel}) {
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        gtk_box_pack_start(GTK_BOX(texts), label, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(row), texts, TRUE, TRUE, 0);

    card.actionButton = gtk_button_new_with_label("Allow");
    gtk_widget_set_name(card.actionButton, "corvane-allow");
    gtk_widget_set_size_request(card.actionButton, 72, -1);
    gtk_widget_set_valign(card.actionButton, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_end(card.actionButton, 16);
    // makeContent() calls gtk_widget_show_all() after setting the cards. Without this flag here
    // and on the label, that call would show both at once, whatever the state.
    gtk_widget_set_no_show_all(card.actionButton, TRUE);
    auto* target = new AllowTarget{this, pane};
    // The handler outlives this call, so its data is on the heap; GTK runs the deleter when the
    // closure is released, at the latest with the button.
    g_signal_connect_data(card.actionButton, "clicked", G_CALLBACK(onAllowClicked), target,
                          [](gpointer data, GClosure*) { delete static_cast<AllowTarget*>(data); }, GConnectFlags(0));
    gtk_box_pack_end(GTK_BOX(row), card.actionButton, FALSE, FALSE, 0);

    card.doneLabel = makeLabel("Done ✓", "Sans Semi-Bold 13px", doneGreen);
    gtk_widget_set_valign(card.doneLabel, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_end(card.doneLabel, 18);
    gtk_widget_set_no_show_all(card.doneLabel, TRUE);
    gtk_box_pack_end(GTK_BOX(row), card.doneLabel, FALSE, FALSE, 0);
    return row;
}

void OnboardingController::makeContent() {
    installStyle();
    status_ = effectiveGrants(*options_.appPath, options_.statusFile);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "Enable Corvane Computer Use");
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window_), windowWidth, windowHeight);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), &onClose_);
    // Closing destroys the window: forget it then, so the destructor does not destroy it again.
    g_signal_connect(window_, "destroy", G_CALLBACK(gtk_widget_destroyed), &window_);

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_size_request(content, windowWidth, windowHeight);
    gtk_widget_set_app_paintable(content, TRUE);
    g_signal_connect(content, "draw", G_CALLBACK(drawWindowBackground), nullptr);

    GtkWidget* icon = gtk_drawing_area_new();
    GdkPixbuf* pixbuf = loadAppIcon(options_.iconPath, *options_.appPath, 144);
    g_object_set_data_full(G_OBJECT(icon), "corvane-icon", pixbuf, g_object_unref);
    gtk_widget_set_size_request(icon, 72, 72);
    gtk_widget_set_halign(icon, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_top(icon, 28);
    g_signal_connect(icon, "draw", G_CALLBACK(drawAppIcon), pixbuf);
    gtk_box_pack_start(GTK_BOX(content), icon, FALSE, FALSE, 0);

    GtkWidget* title = makeLabel("Enable Corvane Computer Use", "Sans Bold 22px", {0, 0, 0, 0.85});
    gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_END);
    gtk_widget_set_margin_top(title, 16);
    gtk_widget_set_margin_start(title, 28);
    gtk_widget_set_margin_end(title, 28);
    gtk_box_pack_start(GTK_BOX(content), title, FALSE, FALSE, 0);

    GtkWidget* subtitle = makeWrappedText({"Corvane Computer Use needs these permissions to use apps on your Mac.\n"
                                           "These permissions are only used when you ask Corvane to perform tasks.",
                                           "Sans 13px", secondaryLabel, windowWidth - 2 * 36, 3});
    gtk_widget_set_margin_top(subtitle, 8);
    gtk_widget_set_margin_start(subtitle, 36);
    gtk_widget_set_margin_end(subtitle, 36);
    gtk_box_pack_start(GTK_BOX(content), subtitle, FALSE, FALSE, 0);

    GtkWidget* cards = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_top(cards, 22);
    gtk_widget_set_margin_start(cards, 24);
    gtk_widget_set_margin_end(cards, 24);
    gtk_box_pack_start(GTK_BOX(cards),
                       makeCard(accessibilityCard_, "preferences-desktop-accessibility-symbolic", "Accessibility",
                                "Allows Corvane to access app interfaces", "Accessibility"),
                       FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(cards),
                       makeCard(screenCard_, "camera-photo-symbolic", "Screenshots",
                                "Corvane uses screenshots to know where to click", "ScreenCapture"),
                       FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content), cards, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), content);

    accessibilityCard_.setGranted(status_.accessibility);
    screenCard_.setGranted(status_.screenRecording);
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
    startStatusWatch();
}

void OnboardingController::startStatusWatch() {
    // Keeps a single timer alive if the watch is started again.
    if (statusTimer_) g_source_remove(statusTimer_);
    statusTimer_ = g_timeout_add(250, onStatusTick, this);
}

void OnboardingController::refreshStatus() {
    // Kept from the last tick so that the change to fully granted can be told from the state
    // itself.
    GrantStatus previous = status_;
    status_ = effectiveGrants(*options_.appPath, options_.statusFile);
    // Only a change touches the cards, so a button held down is not replaced under the pointer.
    if (status_.accessibility != accessibilityCard_.granted) accessibilityCard_.setGranted(status_.accessibility);
    if (status_.screenRecording != screenCard_.granted) screenCard_.setGranted(status_.screenRecording);
    // True only on the tick where the last permission arrives. Going from accessibility alone to
    // both raises the window once; on the next tick the previous state is already complete, so the
    // window does not keep jumping forward. It also stays false when both were granted at startup.
    if (status_.bothGranted() && !previous.bothGranted()) {
        if (accessory_) accessory_->hide();
        bringWindowToFront();
    }
}

void OnboardingController::bringWindowToFront() { gtk_window_present(GTK_WINDOW(window_)); }

void OnboardingController::openPrivacyPane(const std::string& pane) { openSettingsPane(pane); }

void OnboardingController::handleAllow(const std::string& pane) {
    // The pane is opened first, so the panel's first placement pass comes after the request for
    // the settings window it docks to.
    openPrivacyPane(pane);
    if (accessory_) {
        accessory_->updatePane(pane);
    } else {
        // A copy, so the panel's mode and pane do not alter this window's own options.
        Options panelOptions = options_;
        panelOptions.mode = "accessory";
        panelOptions.pane = pane;
        // Capturing this is sound because the controller owns the panel and destroys it in its own
        // destructor.
        accessory_ = std::make_unique<AccessoryPanelController>(panelOptions, [this] {
            // Hidden rather than reset: this function is stored inside the panel controller, and
            // destroying that would free the function while it runs.
            accessory_->hide();
            bringWindowToFront();
        });
    }
    // Needed for a reused panel as well: it restarts the tracking timer that hide() stopped and
    // begins a new grace period.
    accessory_->show();
}

}  // namespace corvane
