#include "platform/linux/x11/xrandr_screens.hpp"
#include "platform/linux/x11/xlib.hpp"

#include "platform/linux/x11/x_display.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <mutex>
#include <string>

namespace lumenfold::x11 {

namespace {

// Without RandR 1.5 there is one monitor, the whole screen, under this id (no Atom is 0).
constexpr os::MonitorId whole_screen = 0;

struct MonitorRecord {
    os::MonitorId id = 0;
    bool primary = false;
    os::MonitorMode mode;
};

struct ImageDeleter {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImagePtr = std::unique_ptr<XImage, ImageDeleter>;

// The pixel layouts that are B, G, R, X in memory once the byte order is known: 24-bit colour in
// 32-bit pixels, red in the high byte.
bool is_bgrx_visual(const Visual* visual, int depth) {
    return visual->c_class == TrueColor && (depth == 24 || depth == 32) && visual->red_mask == 0xff0000 &&
           visual->green_mask == 0x00ff00 && visual->blue_mask == 0x0000ff;
}

void copy_rows(const XImage& image, std::uint32_t width, std::uint32_t height, os::BgrxImage& into) {
    into.reshape(width, height);
    const std::size_t row_bytes = std::size_t(width) * 4;
    for (std::uint32_t row = 0; row < height; ++row) {
        std::uint8_t* out = into.data.data() + row * row_bytes;
        const char* in = image.data + std::size_t(row) * std::size_t(image.bytes_per_line);
        std::memcpy(out, in, row_bytes);
        if (image.byte_order == MSBFirst) {
            // A big-endian server hands out X, R, G, B.
            for (std::size_t i = 0; i < row_bytes; i += 4) {
                std::swap(out[i], out[i + 3]);
                std::swap(out[i + 1], out[i + 2]);
            }
        }
    }
}

class XRandrScreens final : public X11ScreenSystem {
public:
    XRandrScreens(std::string display_name, CaptureOptions options)
        : m_display_name(std::move(display_name)), m_options(options) {
        std::lock_guard lock(m_lock);
        (void)connect();
    }

    ~XRandrScreens() override {
        std::lock_guard lock(m_lock);
        drop_segment();
    }

    Result<std::vector<os::MonitorId>> list() override {
        std::lock_guard lock(m_lock);
        Result<std::vector<MonitorRecord>> monitors = query();
        if (!monitors) return fail(monitors.error());
        std::vector<os::MonitorId> ids;
        for (const MonitorRecord& monitor : *monitors) ids.push_back(monitor.id);
        return ids;
    }

    Result<bool> is_primary(os::MonitorId id) override {
        std::lock_guard lock(m_lock);
        Result<MonitorRecord> monitor = find(id);
        if (!monitor) return fail(monitor.error());
        return monitor->primary;
    }

    Result<os::MonitorMode> mode(os::MonitorId id) override {
        std::lock_guard lock(m_lock);
        Result<MonitorRecord> monitor = find(id);
        if (!monitor) return fail(monitor.error());
        return monitor->mode;
    }

    Status capture(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                   os::BgrxImage& into) override {
        std::lock_guard lock(m_lock);
        if (Status connected = connect(); !connected) return connected;
        Display* d = m_display.get();
        const int screen = DefaultScreen(d);
        Visual* visual = DefaultVisual(d, screen);
        const int depth = DefaultDepth(d, screen);
        if (!is_bgrx_visual(visual, depth))
            return fail("the screen's pixel format is not supported (depth " + std::to_string(depth) + ")");
        if (width == 0 || height == 0) {
            into.reshape(width, height);
            return {};
        }
        if (Status inside = check_inside(x, y, width, height); !inside) return inside;
        if (m_options.use_shm && capture_shm(x, y, width, height, into)) {
            m_last_shm = true;
            return {};
        }
        ErrorTrap trap(d);
        ImagePtr image(XGetImage(d, RootWindow(d, screen), x, y, width, height, AllPlanes, ZPixmap));
        std::optional<std::string> error = trap.take();
        if (!image) return fail("could not read the screen's pixels: " + error.value_or("no image"));
        if (image->bits_per_pixel != 32)
            return fail("the screen's pixel format is not supported (" + std::to_string(image->bits_per_pixel) +
                        " bits a pixel)");
        copy_rows(*image, width, height, into);
        m_last_shm = false;
        return {};
    }

    bool last_capture_used_shm() override {
        std::lock_guard lock(m_lock);
        return m_last_shm;
    }

private:
    Status connect() {
        if (m_display) return {};
        Result<DisplayPtr> display = open_display(m_display_name);
        if (!display) return fail(display.error());
        m_display = std::move(*display);
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        m_randr_monitors = XRRQueryExtension(m_display.get(), &event_base, &error_base) &&
                           XRRQueryVersion(m_display.get(), &major, &minor) &&
                           (major > 1 || (major == 1 && minor >= 5));
        m_shm = XShmQueryExtension(m_display.get());
        return {};
    }

    Result<std::vector<MonitorRecord>> query() {
        if (Status connected = connect(); !connected) return fail(connected.error());
        Display* d = m_display.get();
        const Window root = DefaultRootWindow(d);
        if (!m_randr_monitors) {
            Window ignored_root = 0;
            int rx = 0, ry = 0;
            unsigned w = 0, h = 0, border = 0, depth = 0;
            XGetGeometry(d, root, &ignored_root, &rx, &ry, &w, &h, &border, &depth);
            return std::vector<MonitorRecord>{{whole_screen, true, {0, 0, w, h}}};
        }
        ErrorTrap trap(d);
        int count = 0;
        XRRMonitorInfo* infos = XRRGetMonitors(d, root, True, &count);
        std::optional<std::string> error = trap.take();
        if (!infos && count != 0)
            return fail("could not list the monitors: " + error.value_or("no answer from the X server"));
        std::vector<MonitorRecord> monitors;
        for (int i = 0; i < count; ++i) {
            const XRRMonitorInfo& info = infos[i];
            monitors.push_back({os::MonitorId(info.name),
                                info.primary != 0,
                                {info.x, info.y, std::uint32_t(info.width), std::uint32_t(info.height)}});
        }
        if (infos) XRRFreeMonitors(infos);
        return monitors;
    }

    Result<MonitorRecord> find(os::MonitorId id) {
        Result<std::vector<MonitorRecord>> monitors = query();
        if (!monitors) return fail(monitors.error());
        for (const MonitorRecord& monitor : *monitors) {
            if (monitor.id == id) return monitor;
        }
        return fail("the monitor is no longer connected");
    }

    Status check_inside(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
        Display* d = m_display.get();
        Window root = 0;
        int rx = 0, ry = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        // Xlib's idea of the screen size is stale after a RandR change; the server's is not.
        XGetGeometry(d, DefaultRootWindow(d), &root, &rx, &ry, &w, &h, &border, &depth);
        const bool inside = x >= 0 && y >= 0 && std::uint64_t(x) + width <= w && std::uint64_t(y) + height <= h;
        if (!inside)
            return fail("the rectangle " + std::to_string(width) + "x" + std::to_string(height) + "+" +
                        std::to_string(x) + "+" + std::to_string(y) + " is not inside the screen (" +
                        std::to_string(w) + "x" + std::to_string(h) + ")");
        return {};
    }

    bool ensure_segment(std::size_t bytes) {
        if (m_segment_size >= bytes) return true;
        drop_segment();
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return false;
        void* address = shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        m_segment = {};
        m_segment.shmid = id;
        m_segment.shmaddr = static_cast<char*>(address);
        m_segment.readOnly = False;
        ErrorTrap trap(m_display.get());
        XShmAttach(m_display.get(), &m_segment);
        const std::optional<std::string> error = trap.sync();
        // Marked for removal now, so the segment goes away with the last detach even if this
        // process dies; the attachments keep it alive until then.
        shmctl(id, IPC_RMID, nullptr);
        if (error) {
            // A server on another machine cannot see our memory: stay with XGetImage from now on.
            shmdt(address);
            m_segment = {};
            m_shm = false;
            return false;
        }
        m_segment_size = bytes;
        return true;
    }

    void drop_segment() {
        if (m_segment_size == 0) return;
        ErrorTrap trap(m_display.get());
        XShmDetach(m_display.get(), &m_segment);
        XSync(m_display.get(), False);
        shmdt(m_segment.shmaddr);
        m_segment = {};
        m_segment_size = 0;
    }

    bool capture_shm(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, os::BgrxImage& into) {
        if (!m_shm) return false;
        Display* d = m_display.get();
        const int screen = DefaultScreen(d);
        ImagePtr image(XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, nullptr,
                                       &m_segment, width, height));
        if (!image) return false;
        if (image->bits_per_pixel != 32 || !ensure_segment(std::size_t(image->bytes_per_line) * height)) {
            image->data = nullptr;
            return false;
        }
        image->data = m_segment.shmaddr;
        image->obdata = reinterpret_cast<char*>(&m_segment);
        ErrorTrap trap(d);
        const Bool ok = XShmGetImage(d, RootWindow(d, screen), image.get(), x, y, AllPlanes);
        const std::optional<std::string> error = trap.take();
        if (ok && !error) copy_rows(*image, width, height, into);
        // The pixels belong to the segment, not to the image header.
        image->data = nullptr;
        return ok && !error;
    }

    std::mutex m_lock;
    std::string m_display_name;
    CaptureOptions m_options;
    DisplayPtr m_display;
    bool m_randr_monitors = false;
    bool m_shm = false;
    XShmSegmentInfo m_segment{};
    std::size_t m_segment_size = 0;
    bool m_last_shm = false;
};

} // namespace

std::unique_ptr<os::ScreenSystem> make_x11_screens(std::string display_name) {
    return make_x11_screen_system(std::move(display_name), {});
}

std::unique_ptr<X11ScreenSystem> make_x11_screen_system(std::string display_name, CaptureOptions options) {
    return std::make_unique<XRandrScreens>(std::move(display_name), options);
}

} // namespace lumenfold::x11
