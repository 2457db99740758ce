#pragma once

// Drawing helpers of our own windows: colours, rounded shapes, labels and tinted theme symbols.

#include <gtk/gtk.h>

#include <string>
#include <utility>

namespace tactory::windows {

struct Colour {
    double red, green, blue, alpha = 1;
};

inline Colour white(double level, double alpha = 1) { return {level, level, level, alpha}; }
inline constexpr Colour systemBlue{0.0, 0.478, 1.0};
inline constexpr Colour systemGrey{0.557, 0.557, 0.576};

void setSource(cairo_t* cairo, const Colour& colour);
void roundedRectangle(cairo_t* cairo, double x, double y, double width, double height, double radius);

// Without a compositor a window cannot be transparent: its shape is cut to a rounded rectangle.
void cutRoundedShape(GtkWidget* window, int width, int height, double radius);

// A label in `font` (a Pango description such as "Sans Bold 38px") and `colour`.
GtkWidget* makeLabel(const std::string& text, const std::string& font, const Colour& colour);
// The pixel width and height of `text` in `font`.
std::pair<int, int> textSize(GtkWidget* widget, const std::string& text, const std::string& font);
// Draws `text` with its top-left corner at (x, y).
void drawText(GtkWidget* widget, cairo_t* cairo, const std::string& text, const std::string& font,
              const Colour& colour, double x, double y);
// A symbolic icon of the theme tinted `colour`, drawn centred in a square; nothing when the theme
// lacks it.
void drawSymbol(cairo_t* cairo, const char* iconName, int size, const Colour& colour, double centreX, double centreY);

// The app's icon in the square: the bundle's icon image when one was loaded (useAppIconImage),
// otherwise drawn: a rounded square with a blue-to-pink gradient, a motion trail and a pointer.
void drawAppIcon(cairo_t* cairo, double x, double y, double size);
// Loads the bundle's icon image for drawAppIcon; false (and the drawn icon stays) when the file
// is missing or is not an image.
bool useAppIconImage(const std::string& path);
// The app's icon as an image of `size` pixels, for the windows' icon.
GdkPixbuf* appIconPixbuf(int size);

}  // namespace tactory::windows
