// How long a screenshot takes, warm, the way a running application sees it: on a private Xvfb
// showing a photo-like desktop, the whole "screenshot" action through dispatch_action (list the
// screens, capture over XShm, resize to 1568, JPEG, Base64, the JSON answer), and each of its
// heavy stages on its own. In the same run, the pipeline people use for this today: scrot to PNG,
// ImageMagick's convert to a 1568 JPEG at quality 80 without chroma subsampling, then base64.
//
// Usage: bench_screenshot [rounds] [pipeline-runs]

#include "bench/image/photo_like.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/fake/fake_os.hpp"
#include "platform/image/jpeg.hpp"
#include "platform/image/resize.hpp"
#include "platform/linux/x11/xrandr_screens.hpp"
#include "platform/shell/app.hpp"
#include "platform/text/base64.hpp"
#include "src/device/device.hpp"
#include "src/device/dispatch.hpp"
#include "src/device/screens.hpp"
#include "src/device/screenshot.hpp"
#include "tests/fixtures/xvfb.hpp"

#include "platform/linux/x11/xlib.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lumenfold;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Puts the photo-like picture on the root window, with panels of real text from the server's
// fixed font on top, so the JPEG encoder sees both noise and sharp glyph edges. The picture is
// the root's background, so nothing can expose it away. `display` must stay open while it shows.
bool show_desktop(Display* display, std::uint32_t width, std::uint32_t height) {
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    image::BgrxImage picture = bench::photo_like(width, height, 7);
    const Pixmap pixmap = XCreatePixmap(display, root, width, height, DefaultDepth(display, screen));
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                 0, reinterpret_cast<char*>(picture.data.data()), width, height, 32, 0);
    if (!image || image->bits_per_pixel != 32) return false;
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, width, height);
    image->data = nullptr; // the pixels belong to `picture`
    XDestroyImage(image);

    if (XFontStruct* font = XLoadQueryFont(display, "fixed")) {
        XSetFont(display, gc, font->fid);
        const std::string line = "The quick brown fox jumps over the lazy dog -- 0123456789 (){}[] <> +-*/ "
                                 "Lumenfold desktop screenshot benchmark";
        const int step = font->ascent + font->descent + 2;
        for (std::uint32_t panel = 0; panel < 4; ++panel) {
            const int x0 = int(width / 16 + panel % 2 * width / 2), y0 = int(height / 12 + panel / 2 * height / 2);
            const unsigned w = width * 3 / 8, h = height * 3 / 8;
            XSetForeground(display, gc, 0xf4f4f0);
            XFillRectangle(display, pixmap, gc, x0, y0, w, h);
            XSetForeground(display, gc, 0x202428);
            for (int y = y0 + step; y < y0 + int(h) - 4; y += step)
                for (int x = x0 + 6; x < x0 + int(w) - 40; x += XTextWidth(font, line.data(), int(line.size())) + 12)
                    XDrawString(display, pixmap, gc, x, y, line.data(), int(line.size()));
        }
        XFreeFont(display, font);
    }
    XFreeGC(display, gc);
    XSetWindowBackgroundPixmap(display, root, pixmap);
    XClearWindow(display, root);
    XFreePixmap(display, pixmap);
    XSync(display, False);
    return true;
}

// One shell command with DISPLAY set; answers its time in ms, or a negative number on failure.
double run_timed(const std::string& command) {
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double ms = ms_since(start);
    return status == 0 ? ms : -1;
}

struct Pipeline {
    double whole = 0, scrot = 0, convert = 0, base64 = 0;
    bool ok = true;
};

Pipeline measure_pipeline(const std::filesystem::path& dir, int runs) {
    const std::string png = (dir / "shot.png").string(), jpg = (dir / "shot.jpg").string();
    const std::string scrot = "scrot -o '" + png + "'";
    const std::string convert =
        "convert '" + png + "' -resize 1568x1568 -quality 80 -sampling-factor 4:4:4 '" + jpg + "'";
    const std::string base64 = "base64 -w0 '" + jpg + "' >/dev/null";
    std::vector<double> whole, a, b, c;
    Pipeline result;
    run_timed(scrot + " && " + convert + " && " + base64); // the programs' files into the page cache
    for (int i = 0; i < runs; ++i) {
        whole.push_back(run_timed(scrot + " && " + convert + " && " + base64));
        a.push_back(run_timed(scrot));
        b.push_back(run_timed(convert));
        c.push_back(run_timed(base64));
    }
    for (const auto* v : {&whole, &a, &b, &c})
        for (double t : *v) result.ok = result.ok && t >= 0;
    result.whole = median(whole);
    result.scrot = median(a);
    result.convert = median(b);
    result.base64 = median(c);
    return result;
}

struct Ours {
    double first = 0, whole = 0, capture = 0, resize = 0, resize_one_thread = 0, encode = 0, base64 = 0, lookup = 0;
    std::size_t jpeg_bytes = 0;
    std::uint32_t sent_width = 0, sent_height = 0;
    std::string error;
};

double time_ms(const std::function<void()>& step) {
    const auto start = Clock::now();
    step();
    return ms_since(start);
}

Ours measure_ours(const std::string& display, int rounds) {
    Ours ours;
    auto screens = x11::make_x11_screens(display);
    fake::FakeBackend backend;
    fake::FakeEnvironment env;
    fake::FakeFolders folders;
    fake::FakeRandom random;
    fake::FakeClock fake_clock;
    os::Os facilities{&env, &folders, &random, &fake_clock, nullptr, screens.get()};
    shell::AppContext context;
    context.config.identifier = "com.corvantis.lumenfold";
    shell::AppBuilder builder;
    shell::LogSettings log;
    log.to_stdout = false;
    builder.logging(log);
    auto app = builder.build(backend, facilities, std::move(context));
    if (!app || !*app) return {.error = app ? "the application was handed over" : app.error()};
    (*app)->manage(std::make_shared<device::Device>());
    const nlohmann::json args{{"screen", 0}};

    // What the first screenshot of a process pays: buffers that have never been touched.
    {
        auto fresh = std::make_unique<device::ScreenshotBuffers>();
        device::Device device;
        Result<shell::Json> cold;
        ours.first = time_ms([&] { cold = device::take_screenshot(device, *screens, *fresh, args); });
        if (!cold) return {.error = cold.error()};
        ours.sent_width = cold->at("width");
        ours.sent_height = cold->at("height");
    }

    // The stages apart, on buffers of their own that are kept from round to round, as the
    // action keeps its own. Each round times the whole action and then each stage, so that a
    // slow moment of the machine weighs on both sides of the comparison alike.
    image::BgrxImage captured, resized, single;
    std::vector<std::uint8_t> jpeg;
    std::string text;
    std::vector<double> whole, capture, resize, resize_one, encode, base64, lookup;
    os::MonitorMode mode;
    for (int round = -3; round < rounds; ++round) {
        const double t_whole = time_ms([&] {
            auto answer = device::dispatch_action(**app, "screenshot", args);
            if (!answer) ours.error = answer.error();
        });
        const double t_lookup = time_ms([&] {
            auto ids = screens->list();
            if (!ids || ids->empty()) {
                ours.error = "no screen";
                return;
            }
            const auto sorted = device::sort_screens(std::move(*ids), *screens);
            if (auto m = screens->mode(sorted.front())) mode = *m;
            else ours.error = m.error();
        });
        if (!ours.error.empty()) return ours;
        const double t_capture = time_ms([&] {
            if (auto done = screens->capture(mode.x, mode.y, mode.width, mode.height, captured); !done)
                ours.error = done.error();
        });
        const auto sent = device::sent_size(captured.width, captured.height);
        const double t_resize = time_ms([&] { image::resize_triangle(captured, sent.width, sent.height, resized); });
        const double t_resize_one = time_ms([&] { image::resize_triangle(captured, sent.width, sent.height, single, 1); });
        const double t_encode = time_ms([&] {
            if (auto done = image::encode_jpeg(resized, jpeg); !done) ours.error = done.error();
        });
        const double t_base64 = time_ms([&] { text::base64_encode_into(jpeg, text); });
        if (!ours.error.empty()) return ours;
        if (round < 0) continue; // warm-up
        whole.push_back(t_whole);
        lookup.push_back(t_lookup);
        capture.push_back(t_capture);
        resize.push_back(t_resize);
        resize_one.push_back(t_resize_one);
        encode.push_back(t_encode);
        base64.push_back(t_base64);
    }
    ours.whole = median(whole);
    ours.lookup = median(lookup);
    ours.capture = median(capture);
    ours.resize = median(resize);
    ours.resize_one_thread = median(resize_one);
    ours.encode = median(encode);
    ours.base64 = median(base64);
    ours.jpeg_bytes = jpeg.size();
    return ours;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int pipeline_runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("lumenfold-shotbench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    std::printf("cores: %u; medians of %d warm rounds (ours), %d runs (pipeline)\n\n",
                std::thread::hardware_concurrency(), rounds, pipeline_runs);
    int exit_code = 0;
    for (const auto& [width, height] : {std::pair{1920u, 1080u}, std::pair{3840u, 2160u}}) {
        lumenfold::testing::XvfbOptions options;
        options.width = width;
        options.height = height;
        auto server = lumenfold::testing::Xvfb::start(options);
        if (!server) {
            std::fprintf(stderr, "Xvfb: %s\n", server.error().c_str());
            return 1;
        }
        Display* display = XOpenDisplay((*server)->display().c_str());
        if (!display || !show_desktop(display, width, height)) {
            std::fprintf(stderr, "could not put the picture on the desktop\n");
            return 1;
        }
        const Ours ours = measure_ours((*server)->display(), rounds);
        if (!ours.error.empty()) {
            std::fprintf(stderr, "screenshot: %s\n", ours.error.c_str());
            return 1;
        }
        const Pipeline pipeline = measure_pipeline(dir, pipeline_runs);
        XCloseDisplay(display);

        const double stages = ours.capture + ours.resize + ours.encode;
        std::printf("%ux%u -> %ux%u, JPEG %zu bytes\n", width, height, ours.sent_width, ours.sent_height,
                    ours.jpeg_bytes);
        std::printf("  screenshot action, warm        %8.1f ms   (first, fresh buffers: %.1f ms)\n", ours.whole,
                    ours.first);
        std::printf("    capture (XShm)               %8.1f ms\n", ours.capture);
        std::printf("    resize to %-4u               %8.1f ms\n", ours.sent_width, ours.resize);
        std::printf("      the same on one thread     %8.1f ms\n", ours.resize_one_thread);
        std::printf("    JPEG encode                  %8.1f ms\n", ours.encode);
        std::printf("    Base64                       %8.1f ms\n", ours.base64);
        std::printf("    list, order, mode            %8.1f ms\n", ours.lookup);
        std::printf("    capture + resize + encode    %8.1f ms   action / stages = %.2f\n", stages,
                    ours.whole / stages);
        std::printf("  scrot | convert | base64       %8.1f ms%s   (scrot %.0f, convert %.0f, base64 %.0f)\n",
                    pipeline.whole, pipeline.ok ? "" : " FAILED", pipeline.scrot, pipeline.convert, pipeline.base64);
        std::printf("    pipeline / action            %8.1fx\n\n", pipeline.whole / ours.whole);
        if (width == 3840) {
            const bool fast = pipeline.ok && pipeline.whole / ours.whole >= 25;
            const bool lean = ours.whole <= 1.3 * stages;
            std::printf("targets at 3840x2160: >= 25x the pipeline: %s; within 1.3x of its stages: %s\n",
                        fast ? "met" : "MISSED", lean ? "met" : "MISSED");
            if (!fast || !lean) exit_code = 2;
        }
    }
    std::filesystem::remove_all(dir);
    return exit_code;
}
