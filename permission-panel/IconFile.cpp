#include "IconFile.h"

#include <algorithm>
#include <cmath>

#include "BoundedFile.h"

namespace corvane {
namespace {

struct SizeCheck {
    int size;
    bool refused = false;
};

// Called once the picture's header is read, before any pixel memory is taken: a picture over the
// bound gets a size of zero, which ends the load there.
void checkDeclaredSize(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* check = static_cast<SizeCheck*>(data);
    if (width <= 0 || height <= 0 || width > maxIconSide || height > maxIconSide) {
        check->refused = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    double scale = std::min(1.0, double(check->size) / double(std::max(width, height)));
    gdk_pixbuf_loader_set_size(loader, std::max(1, int(std::lround(width * scale))),
                               std::max(1, int(std::lround(height * scale))));
}

}  // namespace

GdkPixbuf* loadIconFile(const std::string& path, int size) {
    auto bytes = readBoundedRegularFile(path, maxIconFileBytes);
    if (!bytes || bytes->empty() || size <= 0) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    SizeCheck check{size};
    g_signal_connect(loader, "size-prepared", G_CALLBACK(checkDeclaredSize), &check);
    // Small pieces, so that the header is checked before the rest is handed over.
    bool written = true;
    for (size_t at = 0; at < bytes->size() && written && !check.refused; at += 4096) {
        size_t length = std::min<size_t>(4096, bytes->size() - at);
        written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data() + at), length, nullptr);
    }
    bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = nullptr;
    if (written && closed && !check.refused) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf) g_object_ref(pixbuf);
    }
    g_object_unref(loader);
    return pixbuf;
}

}  // namespace corvane
