#pragma once

// Drawing shared by the two windows: colours, rounded shapes, icons and texts.

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace corvane {

struct Colour {
    double red, green, blue, alpha = 1;
};

inline constexpr Colour systemBlue{0.0, 0.478, 1.0};
inline constexpr Colour windowBackground{0.925, 0.925, 0.925};
inline constexpr Colour controlBackground{1, 1, 1};
inline constexpr Colour separator{0, 0, 0, 0.1};
inline constexpr Colour secondaryLabel{0, 0, 0, 0.5};
inline constexpr Colour doneGreen{0.16, 0.62, 0.38};

void setSource(cairo_t* cairo, const Colour& colour);
void roundedRectangle(cairo_t* cairo, double x, double y, double width, double height, double radius);

// The host's icon: the image file when given and loadable, else the app's own icon (a desktop
// entry's), else the theme's generic application icon. Never null.
GdkPixbuf* loadAppIcon(const std::optional<std::string>& iconPath, const std::string& appPath, int size);

// Draws `pixbuf` scaled proportionally into the square, clipped to a rounded square.
void drawIcon(cairo_t* cairo, GdkPixbuf* pixbuf, double x, double y, double size, double cornerRadius);

// A label with the given font (a Pango description such as "Sans Bold 22px") and colour.
GtkWidget* makeLabel(const std::string& text, const std::string& font, const Colour& colour);

// A symbolic theme icon tinted with `colour`, or a blank image when the theme has none.
GtkWidget* makeSymbol(const char* iconName, int size, const Colour& colour);

}  // namespace corvane
