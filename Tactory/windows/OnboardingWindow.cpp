/*
 * Presents the permission window: a fixed-size page with an icon, texts and one card for each
 * permission. The static parts are built once, while showCards throws the cards away and rebuilds
 * them from the state it is given. A click on a card's button reports the permission and the
 * button's screen frame to the owner, which may answer by calling showCards again. Closing only
 * hides the window and sets closed_, after which present does nothing; the widgets live until the
 * object is destroyed.
 */
#include "OnboardingWindow.h"

#include <cmath>

#include "WindowDrawing.h"

namespace tactory::windows {
namespace {

constexpr int windowWidth = 880, windowHeight = 648;
// A card is 744 wide in a window of 880, which leaves 68 on each side when centred.
constexpr int cardWidth = 744, cardHeight = 106, placeholderHeight = 82;
const Colour doneForeground{0.16, 0.5, 0.23}, doneBackground{0.93, 0.98, 0.94};

// What drawCard needs for one card, copied so that painting does not depend on the caller's state.
// The card's drawing area owns it.
struct CardData {
    WindowTexts::Permission permission;
    PermissionCardState state;
};

// What a button's click handler needs. onAllow points at the window's own member, so the window
// must outlive the button; the signal connection owns this object.
struct AllowTarget {
    OnboardingWindow* window;
    std::function<void(SystemPermissionKind, std::optional<Rect>)>* onAllow;
    SystemPermissionKind kind;
};

// Any kind other than accessibility gets the camera symbol.
const char* symbolIcon(SystemPermissionKind kind) {
    return kind == SystemPermissionKind::accessibility ? "preferences-desktop-accessibility-symbolic"
                                                       : "camera-photo-symbolic";
}

gboolean drawBackground(GtkWidget* widget, cairo_t* cairo, gpointer) {
    double width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    // A linear gradient at 15° through three pale tones.
    double angle = 15 * M_PI / 180, cx = width / 2, cy = height / 2;
    // Half the window's extent projected onto the gradient's axis, so the first and last colours
    // fall on opposite corners. At 880 by 648 this is 440 · cos 15° + 324 · sin 15°, about 509.
    // Since y grows downwards, adding the sine at the start makes the gradient rise from lower
    // left to upper right.
    double reach = std::abs(width / 2 * std::cos(angle)) + std::abs(height / 2 * std::sin(angle));
    cairo_pattern_t* gradient = cairo_pattern_create_linear(cx - std::cos(angle) * reach, cy + std::sin(angle) * reach,
                                                            cx + std::cos(angle) * reach, cy - std::sin(angle) * reach);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.985, 0.985, 0.985);
    cairo_pattern_add_color_stop_rgb(gradient, 0.5, 0.95, 0.97, 1.0);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.98, 0.94, 1.0);
    cairo_set_source(cairo, gradient);
    cairo_paint(cairo);
    cairo_pattern_destroy(gradient);
    // FALSE lets the box draw its children over the gradient.
    return FALSE;
}

gboolean drawIcon(GtkWidget*, cairo_t* cairo, gpointer) {
    drawAppIcon(cairo, 0, 0, 96);
    return TRUE;
}

// Paints everything on a card except its button, which is a real widget laid over it. The surface
// uses only the upper 102 of the 106 units, hence the `cardHeight - 4` in each vertical centring
// below.
gboolean drawCard(GtkWidget* widget, cairo_t* cairo, gpointer data) {
    const auto* card = static_cast<const CardData*>(data);
    const WindowTexts::Permission& permission = card->permission;
    bool accessibility = permission.kind == SystemPermissionKind::accessibility;
    // The card: a soft shadow under a nearly white rounded surface.
    for (int step = 8; step >= 1; --step) {
        // Eight nested shapes, each 0.0125 black, run from the largest to the smallest. Where all
        // of them overlap they add up to about 0.096, fading outwards in steps. The outermost is
        // 728 by 90 at (8, 10), with radius 32.
        roundedRectangle(cairo, 16 - step, 16 - step + 2, cardWidth - 32 + 2 * step, cardHeight - 32 + 2 * step, 24 + step);
        cairo_set_source_rgba(cairo, 0, 0, 0, 0.1 / 8);
        cairo_fill(cairo);
    }
    roundedRectangle(cairo, 0, 0, cardWidth, cardHeight - 4, 24);
    setSource(cairo, white(0.99, 0.92));
    cairo_fill(cairo);

    // The badge: a white disc with a coloured rim and the permission's symbol.
    double badgeX = 20, badgeY = (cardHeight - 4 - 54) / 2.0;
    // The badge is a 54-unit square with its top at (102 - 54) / 2 = 24, so the disc's centre is
    // (47, 51).
    cairo_arc(cairo, badgeX + 27, badgeY + 27, 26, 0, 2 * M_PI);
    setSource(cairo, white(1, 0.92));
    cairo_fill_preserve(cairo);
    setSource(cairo, accessibility ? Colour{systemBlue.red, systemBlue.green, systemBlue.blue, 0.28} : white(0.82));
    cairo_set_line_width(cairo, 2);
    cairo_stroke(cairo);
    drawSymbol(cairo, symbolIcon(permission.kind), 24, accessibility ? systemBlue : systemGrey, badgeX + 27, badgeY + 27);

    // The texts: the title over the subtitle, spacing 2, centred as a column.
    bool restart = card->state == PermissionCardState::restart;
    // A card waiting for a restart swaps its subtitle for the next step; the title stays.
    std::string subtitle = restart ? "Restart to finish enabling this permission" : permission.subtitle;
    auto [titleWidth, titleHeight] = textSize(widget, permission.title, "Sans Bold 20px");
    auto [subtitleWidth, subtitleHeight] = textSize(widget, subtitle, "Sans 14px");
    double textX = badgeX + 54 + 16;
    // With a title 24 high and a subtitle 18 high, the column is 44 and starts at (102 - 44) / 2 =
    // 29. Each text must be measured in the font it is drawn with, or the column goes off centre.
    double top = (cardHeight - 4 - (titleHeight + 2 + subtitleHeight)) / 2.0;
    drawText(widget, cairo, permission.title, "Sans Bold 20px", white(0.18), textX, top);
    drawText(widget, cairo, subtitle, "Sans 14px", white(0.42), textX, top + titleHeight + 2);

    if (card->state == PermissionCardState::granted) {
        // The "Done" chip at the trailing edge.
        auto [textWidth, textHeight] = textSize(widget, "Done", "Sans Semi-Bold 14px");
        // Padding 16, the text, a gap of 8, a check mark 12 wide, padding 16. For a text 40 wide
        // the chip is 92 wide and starts at 744 - 20 - 92 = 632, and the check mark begins at 696.
        // The chip ends 20 from the edge, where the other states have their button.
        double chipWidth = 16 + textWidth + 8 + 12 + 16, chipHeight = 34;
        double chipX = cardWidth - 20 - chipWidth, chipY = (cardHeight - 4 - chipHeight) / 2;
        roundedRectangle(cairo, chipX, chipY, chipWidth, chipHeight, 16);
        setSource(cairo, doneBackground);
        cairo_fill(cairo);
        drawText(widget, cairo, "Done", "Sans Semi-Bold 14px", doneForeground, chipX + 16, chipY + (chipHeight - textHeight) / 2);
        double checkX = chipX + 16 + textWidth + 8, checkY = chipY + chipHeight / 2;
        setSource(cairo, doneForeground);
        cairo_set_line_width(cairo, 2.2);
        cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
        cairo_move_to(cairo, checkX + 1, checkY);
        cairo_line_to(cairo, checkX + 4.5, checkY + 3.5);
        cairo_line_to(cairo, checkX + 11, checkY - 4);
        cairo_stroke(cairo);
    }
    return FALSE;
}

// Paints the guidance text in a dashed frame in place of the card being guided. The text is read
// through a pointer at each draw, so it must stay at the same address while the widget lives.
gboolean drawPlaceholder(GtkWidget* widget, cairo_t* cairo, gpointer data) {
    const auto* text = static_cast<const std::string*>(data);
    double width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    roundedRectangle(cairo, 0, 0, width, height, 24);
    setSource(cairo, white(0.98, 0.6));
    cairo_fill(cairo);
    // Inset by 1 so that the 1.5-wide line, reaching 0.75 outwards, is not clipped at the widget's
    // edge.
    roundedRectangle(cairo, 1, 1, width - 2, height - 2, 24);
    double dashes[] = {6, 6};
    cairo_set_dash(cairo, dashes, 2, 0);
    cairo_set_line_width(cairo, 1.5);
    setSource(cairo, white(0.82));
    cairo_stroke(cairo);
    // Dashes stay in the cairo state, so they are switched off before anything else is drawn.
    cairo_set_dash(cairo, nullptr, 0, 0);
    auto [textWidth, textHeight] = textSize(widget, *text, "Sans Semi-Bold 13px");
    drawText(widget, cairo, *text, "Sans Semi-Bold 13px", white(0.55), (width - textWidth) / 2, (height - textHeight) / 2);
    return FALSE;
}

void onAllowClicked(GtkButton* button, gpointer data) {
    auto* target = static_cast<AllowTarget*>(data);
    // The button's frame on screen, for the panel's fly-in; absent when the window is gone.
    std::optional<Rect> frame;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(button));
    GdkWindow* window = gtk_widget_get_window(toplevel);
    int x = 0, y = 0, originX = 0, originY = 0;
    // Gives the button's corner relative to the toplevel, and the origin of the toplevel's
    // GdkWindow turns it into a screen position: origin (100, 80) with offset (676, 300) gives
    // (776, 380). These are top-left coordinates; the receiver converts them if it needs others.
    if (window && gtk_widget_translate_coordinates(GTK_WIDGET(button), toplevel, 0, 0, &x, &y)) {
        gdk_window_get_origin(window, &originX, &originY);
        frame = Rect{{double(originX + x), double(originY + y)},
                     {double(gtk_widget_get_allocated_width(GTK_WIDGET(button))),
                      double(gtk_widget_get_allocated_height(GTK_WIDGET(button)))}};
    }
    // The callback may rebuild the cards, and this button with them: copy what it needs first.
    auto onAllow = *target->onAllow;
    auto kind = target->kind;
    // Neither button nor target may be used after this call, since a rebuild destroys the button
    // and its connection releases the target.
    onAllow(kind, frame);
}

// Adds the button style to the default screen once per process; a second window would otherwise
// stack the same provider again. The flag is a plain static, which is enough as GTK calls stay on
// one thread.
void installStyle() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider,
                                    "button.tactory-primary { background-image: none; background-color: #0f7dfc;"
                                    " color: white; border: none; border-radius: 22px; box-shadow: none;"
                                    " text-shadow: none; outline-width: 0; padding: 0;"
                                    " font: 600 16px Sans; min-width: 104px; min-height: 44px; }"
                                    "button.tactory-primary:active { background-color: #0d73f0; }"
                                    "button.tactory-primary:disabled { opacity: 0.45; }",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen keeps its own reference to the provider.
    g_object_unref(provider);
}

}  // namespace

// Builds the page from top to bottom and leaves the window hidden, with the card area empty.
// showCards has to fill that area, and present makes the window visible. Handlers keep `this` or
// pointers to members, so the object must stay at its address.
OnboardingWindow::OnboardingWindow(WindowTexts texts,
                                   std::function<void(SystemPermissionKind, std::optional<Rect>)> onAllow,
                                   std::function<void()> onClose)
    : texts_(std::move(texts)), onAllow_(std::move(onAllow)), onClose_(std::move(onClose)) {
    installStyle();
    const std::string& name = texts_.appName;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), name.c_str());
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window_), windowWidth, windowHeight);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // A window that cannot be resized follows its content's requested size, so this request is
    // what holds it at 880 by 648.
    gtk_widget_set_size_request(content, windowWidth, windowHeight);
    gtk_widget_set_app_paintable(content, TRUE);
    g_signal_connect(content, "draw", G_CALLBACK(drawBackground), nullptr);

    GtkWidget* icon = gtk_drawing_area_new();
    gtk_widget_set_size_request(icon, 96, 96);
    gtk_widget_set_halign(icon, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_top(icon, 40);
    g_signal_connect(icon, "draw", G_CALLBACK(drawIcon), nullptr);
    gtk_box_pack_start(GTK_BOX(content), icon, FALSE, FALSE, 0);

    GtkWidget* title = makeLabel("Enable " + name, "Sans Bold 38px", white(0.18));
    gtk_widget_set_margin_top(title, 16);
    gtk_box_pack_start(GTK_BOX(content), title, FALSE, FALSE, 0);

    GtkWidget* subtitle = makeLabel(name + " needs these permissions to use apps on your Mac.\n"
                                           "These permissions are only used when you ask it to perform tasks.",
                                    "Sans 15px", white(0.42));
    gtk_label_set_justify(GTK_LABEL(subtitle), GTK_JUSTIFY_CENTER);
    gtk_label_set_lines(GTK_LABEL(subtitle), 2);
    gtk_widget_set_margin_top(subtitle, 8);
    gtk_widget_set_margin_start(subtitle, 48);
    gtk_widget_set_margin_end(subtitle, 48);
    gtk_box_pack_start(GTK_BOX(content), subtitle, FALSE, FALSE, 0);

    cardsContainer_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 14);
    gtk_widget_set_halign(cardsContainer_, GTK_ALIGN_CENTER);
    // The width is fixed, while -1 leaves the height to the cards, which differ: 106 for a card
    // and 82 for a placeholder.
    gtk_widget_set_size_request(cardsContainer_, cardWidth, -1);
    gtk_widget_set_margin_top(cardsContainer_, 24);
    gtk_box_pack_start(GTK_BOX(content), cardsContainer_, FALSE, FALSE, 0);

    completionLabel_ = makeLabel("All required permissions are enabled.", "Sans Semi-Bold 15px", doneForeground);
    gtk_widget_set_margin_top(completionLabel_, 14);
    // Keeps the show_all calls on the window from revealing the label; its visibility is decided
    // in showCards alone.
    gtk_widget_set_no_show_all(completionLabel_, TRUE);
    gtk_box_pack_start(GTK_BOX(content), completionLabel_, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), content);
}

OnboardingWindow::~OnboardingWindow() {
    // Destroying the toplevel takes the cards and the data attached to them along, while the
    // members they point to still exist. It emits no delete-event, so onClose_ is not called.
    if (window_) gtk_widget_destroy(window_);
}

// Builds the widget for one state: guided gives the dashed placeholder, granted a card with the
// painted "Done" chip and no button, and the others a card with a button over it.
GtkWidget* OnboardingWindow::makeCard(const WindowTexts::Permission& permission, PermissionCardState state) {
    if (state == PermissionCardState::guided) {
        GtkWidget* placeholder = gtk_drawing_area_new();
        gtk_widget_set_size_request(placeholder, cardWidth, placeholderHeight);
        g_signal_connect(placeholder, "draw", G_CALLBACK(drawPlaceholder), &guidanceText_);
        return placeholder;
    }
    GtkWidget* overlay = gtk_overlay_new();
    GtkWidget* surface = gtk_drawing_area_new();
    gtk_widget_set_size_request(surface, cardWidth, cardHeight);
    auto* data = new CardData{permission, state};
    // Ties the card's data to the drawing area, which deletes it when it is finalized. The draw
    // handler therefore never outlives its data.
    g_object_set_data_full(G_OBJECT(surface), "tactory-card", data, [](gpointer pointer) { delete static_cast<CardData*>(pointer); });
    g_signal_connect(surface, "draw", G_CALLBACK(drawCard), data);
    gtk_container_add(GTK_CONTAINER(overlay), surface);
    if (state != PermissionCardState::granted) {
        GtkWidget* button = gtk_button_new_with_label(state == PermissionCardState::restart ? "Restart" : "Allow");
        gtk_style_context_add_class(gtk_widget_get_style_context(button), "tactory-primary");
        gtk_widget_set_can_focus(button, FALSE);
        gtk_widget_set_size_request(button, 104, 44);
        gtk_widget_set_halign(button, GTK_ALIGN_END);
        gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
        gtk_widget_set_margin_end(button, 20);
        // Centring above a bottom margin of 4 puts the button's middle at (106 - 4) / 2 = 51,
        // level with the badge on the 102-high surface.
        gtk_widget_set_margin_bottom(button, 4);
        auto* target = new AllowTarget{this, &onAllow_, permission.kind};
        // The notifier deletes the target along with the signal's closure, so each rebuild of the
        // cards frees the old targets.
        g_signal_connect_data(button, "clicked", G_CALLBACK(onAllowClicked), target,
                              [](gpointer pointer, GClosure*) { delete static_cast<AllowTarget*>(pointer); }, GConnectFlags(0));
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), button);
    }
    return overlay;
}

// Replaces all the cards, so any pointer to an earlier card or button is invalid afterwards. The
// guidance text is stored first because a guided card paints from that member.
void OnboardingWindow::showCards(const OnboardingCards& cards) {
    guidanceText_ = cards.guidanceText;
    GList* children = gtk_container_get_children(GTK_CONTAINER(cardsContainer_));
    // The list is a copy made for the caller, so destroying the children does not disturb the
    // walk; g_list_free then frees only the list's nodes.
    for (GList* child = children; child; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
    g_list_free(children);
    for (const auto& permission : texts_.permissions) {
        gtk_box_pack_start(GTK_BOX(cardsContainer_), makeCard(permission, cards.state(permission.kind)), FALSE, FALSE, 0);
    }
    // New widgets start hidden. Only the container and its cards are shown here, so calling this
    // before present does not bring up the window.
    gtk_widget_show_all(cardsContainer_);
    gtk_widget_set_visible(completionLabel_, cards.completionVisible);
}

void OnboardingWindow::present() {
    // A window that has been closed stays closed, even if the flow asks for it again.
    if (closed_) return;
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
}

// Closing from code does not call onClose_; that is kept for the user's close in onDelete.
void OnboardingWindow::close() {
    closed_ = true;
    gtk_widget_hide(window_);
}

gboolean OnboardingWindow::onDelete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<OnboardingWindow*>(self);
    // Set before the callback runs, so a present() made from inside it cannot show the window
    // again.
    window->closed_ = true;
    gtk_widget_hide(window->window_);
    // The window is not touched after this call. Returning TRUE then stops GTK's default handling,
    // which would destroy the widget that window_ still points to.
    if (window->onClose_) window->onClose_();
    // The window stays alive with its owner; hiding is closing.
    return TRUE;
}

}  // namespace tactory::windows
