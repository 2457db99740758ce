/*
 * Captures a region of the screen through wlroots' screencopy protocol and returns it as RGBA
 * pixels. Each capture opens its own connection, learns the globals and outputs in two round
 * trips, picks the output under the region's centre and asks for a frame. The compositor first
 * describes the buffer it needs, then fills shared memory of that shape, which is converted row by
 * row. The listeners only record what arrives, in Globals, Frame or a flag, and they run inside
 * dispatchUntil, whose condition tests those records. One deadline covers the whole capture.
 */
#include "WlrScreencopy.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace tactory {
namespace {

// The position is in the compositor's global space, while the mode's size is in physical pixels.
// The scale starts at 1 and only takes positive values, because capture divides by it.
struct Output {
    wl_output* output = nullptr;
    int x = 0;
    int y = 0;
    int modeWidth = 0;
    int modeHeight = 0;
    int scale = 1;
};

// Handed to the registry and output listeners as their data, so it must keep its address as long
// as events can arrive.
struct Globals {
    wl_shm* shm = nullptr;
    zwlr_screencopy_manager_v1* manager = nullptr;
    std::vector<Output> outputs;
};

void outputGeometry(void* data, wl_output* output, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
                    const char*, int32_t) {
    // The entry is looked up by its proxy on each event. A pointer to the entry itself would
    // dangle once the vector grew for another output.
    for (Output& entry : static_cast<Globals*>(data)->outputs) {
        if (entry.output == output) {
            entry.x = x;
            entry.y = y;
        }
    }
}
void outputMode(void* data, wl_output* output, uint32_t flags, int32_t width, int32_t height, int32_t) {
    // An output may announce several modes; only the current one tells its size.
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    for (Output& entry : static_cast<Globals*>(data)->outputs) {
        if (entry.output == output) {
            entry.modeWidth = width;
            entry.modeHeight = height;
        }
    }
}
// Nothing needs to wait for this event, as the second round trip in openConnection already brings
// in the whole batch.
void outputDone(void*, wl_output*) {}
void outputScale(void* data, wl_output* output, int32_t factor) {
    for (Output& entry : static_cast<Globals*>(data)->outputs) {
        if (entry.output == output && factor > 0) entry.scale = factor;
    }
}
void outputText(void*, wl_output*, const char*) {}
// Bound at version 2 at most: the name and description events (version 4) never come.
const wl_output_listener outputListener = {outputGeometry, outputMode, outputDone, outputScale, outputText, outputText};

void globalAdded(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_shm_interface.name) == 0 && !globals->shm) {
        globals->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 && !globals->manager) {
        // The announced version caps the bind, because asking for a higher one is a protocol
        // error. Version 3 is the newest that the frame handling here knows.
        globals->manager = static_cast<zwlr_screencopy_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, std::min<uint32_t>(version, 3)));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        Output output;
        output.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min<uint32_t>(version, 2)));
        globals->outputs.push_back(output);
        // Added before control returns to the dispatcher, so the output's first geometry and mode
        // events find their handler. The entry is already in the list by then.
        wl_output_add_listener(output.output, &outputListener, globals);
    }
}
void globalRemoved(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {globalAdded, globalRemoved};

// Filled in two phases: the buffer's description first, ending with bufferDone from version 3 on,
// then the outcome of the copy. A failure may arrive in either phase.
struct Frame {
    uint32_t format = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    bool haveShm = false;
    bool bufferDone = false;
    bool yInvert = false;
    bool ready = false;
    bool failed = false;
};

void frameBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height, uint32_t stride) {
    auto* frame = static_cast<Frame*>(data);
    // The width is tested before it is multiplied, so the product cannot overflow, and the
    // accepted values fit an int. A refused description leaves haveShm false, as if none had come.
    if (width == 0 || height == 0 || width > 32768 || height > 32768 || stride < width * 4 || stride > 32768u * 4) return;
    frame->format = format;
    frame->width = static_cast<int>(width);
    frame->height = static_cast<int>(height);
    frame->stride = static_cast<int>(stride);
    frame->haveShm = true;
}
void frameFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
    static_cast<Frame*>(data)->yInvert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}
void frameReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) { static_cast<Frame*>(data)->ready = true; }
void frameFailed(void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->failed = true; }
void frameDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void frameDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void frameBufferDone(void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->bufferDone = true; }
// The entries follow the order of the protocol's events. Events of no interest still need a
// function, because libwayland aborts when it has to call a null one.
const zwlr_screencopy_frame_v1_listener frameListener = {frameBuffer, frameFlags, frameReady, frameFailed,
                                                          frameDamage, frameDmabuf, frameBufferDone};

// The connection and everything bound on it, released in order.
struct Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    Globals globals;
    ~Connection() {
        // Proxies have to go before the disconnect, which frees the display they belong to. The
        // null tests serve a connection that failed halfway.
        for (Output& output : globals.outputs) {
            if (output.output) wl_output_destroy(output.output);
        }
        if (globals.manager) zwlr_screencopy_manager_v1_destroy(globals.manager);
        if (globals.shm) wl_shm_destroy(globals.shm);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
    }
};

// Dispatches events until `done` holds or the deadline passes; false on a broken connection or timeout.
template <typename Done>
bool dispatchUntil(wl_display* display, Done done, std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
        // Preparing a read fails while events are still queued, so those are handled first.
        // Otherwise poll could sleep although the awaited event had already been read.
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) return false;
            if (done()) return true;
        }
        // Requests wait in a local buffer until flushed; without this the compositor might not see
        // the request whose answer is awaited.
        wl_display_flush(display);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // Every prepared read must end in a read or a cancel, so each way out of this stretch
            // cancels it.
            wl_display_cancel_read(display);
            return false;
        }
        pollfd entry{wl_display_get_fd(display), POLLIN, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready <= 0) {
            wl_display_cancel_read(display);
            if (ready < 0 && errno == EINTR) continue;
            return false;
        }
        if (wl_display_read_events(display) < 0) return false;
        // Reading only queues the events; the handlers that can make the condition true run here.
        if (wl_display_dispatch_pending(display) < 0) return false;
    }
    return true;
}

bool openConnection(Connection& connection, const std::string& name, std::chrono::steady_clock::time_point deadline,
                    std::string& error) {
    // For a null name libwayland picks the display from the environment itself.
    connection.display = wl_display_connect(name.empty() ? nullptr : name.c_str());
    if (!connection.display) {
        error = "the Wayland display \"" + name + "\" does not accept connections";
        return false;
    }
    connection.registry = wl_display_get_registry(connection.display);
    wl_registry_add_listener(connection.registry, &registryListener, &connection.globals);
    // Two round trips: the globals, then the outputs' geometry and modes.
    for (int trip = 0; trip < 2; ++trip) {
        // Outputs are bound while the first trip's events are handled, so their own events arrive
        // only with the second.
        auto callback = wl_display_sync(connection.display);
        bool done = false;
        static const wl_callback_listener listener = {[](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
        wl_callback_add_listener(callback, &listener, &done);
        bool answered = dispatchUntil(connection.display, [&done] { return done; }, deadline);
        // The callback holds the address of this round's flag, so it is destroyed before the flag
        // goes out of scope, also after a timeout.
        wl_callback_destroy(callback);
        if (!answered) {
            error = "the Wayland compositor did not answer in time";
            return false;
        }
    }
    return true;
}

}  // namespace

// Needs length readable bytes at pixels. The result is tightly packed, so padding is dropped: at
// width 10 and stride 64, the last 24 bytes of each row are not copied. An unknown format, sizes
// that are not positive, a stride shorter than a row or too few bytes give no image.
std::optional<RGBAImage> waylandShmToRGBA(const uint8_t* pixels, size_t length, uint32_t format, int width,
                                          int height, int stride, bool yInvert) {
    bool bgr = format == WL_SHM_FORMAT_ARGB8888 || format == WL_SHM_FORMAT_XRGB8888;
    bool rgb = format == WL_SHM_FORMAT_ABGR8888 || format == WL_SHM_FORMAT_XBGR8888;
    bool opaque = format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_XBGR8888;
    if ((!bgr && !rgb) || width <= 0 || height <= 0 || stride < width * 4 ||
        length < static_cast<size_t>(stride) * static_cast<size_t>(height)) {
        return std::nullopt;
    }
    RGBAImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int row = 0; row < height; ++row) {
        // An inverted buffer is read from its last row upwards: at height 3, target row 0 comes
        // from source row 2.
        const uint8_t* source = pixels + static_cast<size_t>(yInvert ? height - 1 - row : row) * static_cast<size_t>(stride);
        uint8_t* target = image.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(width) * 4;
        for (int column = 0; column < width; ++column, source += 4, target += 4) {
            // Little-endian words: ARGB8888 is B, G, R, A in memory; ABGR8888 is R, G, B, A.
            target[0] = bgr ? source[2] : source[0];
            target[1] = source[1];
            target[2] = bgr ? source[0] : source[2];
            // The X formats leave the fourth byte undefined, so it is replaced by full opacity.
            target[3] = opaque ? 255 : source[3];
        }
    }
    return image;
}

bool WlrScreencopy::available() {
    // Only an answer from the compositor is remembered. A failed connection leaves the value
    // unset, so the next call tries again.
    if (available_) return *available_;
    Connection connection;
    if (!openConnection(connection, display_, std::chrono::steady_clock::now() + std::chrono::seconds(2), error_)) return false;
    available_ = connection.globals.manager != nullptr && connection.globals.shm != nullptr;
    if (!*available_) error_ = "the compositor does not offer wlroots' screencopy";
    return *available_;
}

std::optional<RGBAImage> WlrScreencopy::capture(const Rect& region, std::chrono::milliseconds timeout) {
    error_.clear();
    // Taken before connecting, so the connection's round trips use up part of the timeout.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    Connection connection;
    if (!openConnection(connection, display_, deadline, error_)) return std::nullopt;
    Globals& globals = connection.globals;
    available_ = globals.manager != nullptr && globals.shm != nullptr;
    if (!*available_) {
        error_ = "the compositor does not offer wlroots' screencopy";
        return std::nullopt;
    }
    double centreX = region.origin.x + region.size.width / 2, centreY = region.origin.y + region.size.height / 2;
    const Output* chosen = nullptr;
    for (const Output& output : globals.outputs) {
        // The region is in logical coordinates, so the mode is divided by the scale: 3840 x 2160
        // at scale 2 covers 1920 x 1080. The right and bottom edges are exclusive, which gives a
        // centre on the border between two adjacent outputs to just one.
        int logicalWidth = output.modeWidth / output.scale, logicalHeight = output.modeHeight / output.scale;
        if (centreX >= output.x && centreX < output.x + logicalWidth && centreY >= output.y &&
            centreY < output.y + logicalHeight) {
            chosen = &output;
            break;
        }
    }
    // A centre that lies on no output falls back to the first one.
    if (!chosen && !globals.outputs.empty()) chosen = &globals.outputs.front();
    // Writing the size tests as a negated comparison refuses NaN too. The upper limits keep the
    // rounded values well within 32 bits.
    if (!chosen || !std::isfinite(region.origin.x) || !std::isfinite(region.origin.y) || !(region.size.width >= 1) ||
        !(region.size.height >= 1) || region.size.width > 32768 || region.size.height > 32768 ||
        std::fabs(region.origin.x) > 1e6 || std::fabs(region.origin.y) > 1e6) {
        error_ = "the window is on no output";
        return std::nullopt;
    }
    Frame frame;
    // The protocol counts the region from the output's corner: a window at x 2000 on an output at
    // x 1920 is asked for at 80. The 0 leaves the cursor out of the picture.
    auto* handle = zwlr_screencopy_manager_v1_capture_output_region(
        globals.manager, 0, chosen->output, static_cast<int32_t>(std::lround(region.origin.x)) - chosen->x,
        static_cast<int32_t>(std::lround(region.origin.y)) - chosen->y, static_cast<int32_t>(std::lround(region.size.width)),
        static_cast<int32_t>(std::lround(region.size.height)));
    zwlr_screencopy_frame_v1_add_listener(handle, &frameListener, &frame);
    bool version3 = zwlr_screencopy_frame_v1_get_version(handle) >= 3;
    std::optional<RGBAImage> image;
    // Declared after the connection and therefore destroyed before it, so on every return the
    // frame goes while its display still exists.
    struct Release {
        zwlr_screencopy_frame_v1* frame;
        ~Release() { zwlr_screencopy_frame_v1_destroy(frame); }
    } release{handle};
    // Versions below 3 send no closing event, so the shared memory description is enough there.
    // From version 3 on other buffer types may follow, and the closing event has to be awaited.
    auto described = [&] { return frame.failed || (frame.haveShm && (!version3 || frame.bufferDone)); };
    if (!dispatchUntil(connection.display, described, deadline) || frame.failed || !frame.haveShm) {
        error_ = "the compositor did not describe the capture's buffer";
        return std::nullopt;
    }
    size_t size = static_cast<size_t>(frame.stride) * static_cast<size_t>(frame.height);
    int fd = ::memfd_create("tactory-screencopy", MFD_CLOEXEC);
    // A new memfd is empty; without this sizing, touching the mapped pages would raise SIGBUS.
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (fd >= 0) ::close(fd);
        error_ = "no shared memory for the capture";
        return std::nullopt;
    }
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        ::close(fd);
        error_ = "no shared memory for the capture";
        return std::nullopt;
    }
    wl_shm_pool* pool = wl_shm_create_pool(globals.shm, fd, static_cast<int32_t>(size));
    // Size, stride and format repeat the compositor's description exactly, because the protocol
    // rejects a copy into a buffer that differs.
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, frame.width, frame.height, frame.stride, frame.format);
    zwlr_screencopy_frame_v1_copy(handle, buffer);
    // The pixels are complete only once ready has come, so nothing is read before. A failure ends
    // the wait early and shares the error text of a timeout.
    if (dispatchUntil(connection.display, [&frame] { return frame.ready || frame.failed; }, deadline) && frame.ready) {
        image = waylandShmToRGBA(static_cast<const uint8_t*>(mapped), size, frame.format, frame.width, frame.height,
                                 frame.stride, frame.yInvert);
        if (!image) error_ = "the capture's pixel format is not one Tactory reads";
    } else {
        error_ = "the compositor did not copy the capture in time";
    }
    // The image holds its own copy of the pixels by now, so the buffer, the pool and the mapping
    // can go.
    wl_buffer_destroy(buffer);
    wl_shm_pool_destroy(pool);
    ::munmap(mapped, size);
    ::close(fd);
    return image;
}

}  // namespace tactory
