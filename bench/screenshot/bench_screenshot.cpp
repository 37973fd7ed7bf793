// How long a screenshot takes, warm, the way a running application sees it: on a private Xvfb
// showing a photo-like desktop, the whole "screenshot" action through dispatch_action (list the
// screens, capture over XShm, resize to 1568, JPEG, Base64, the JSON answer), and each of its
// heavy stages on its own. In the same run, the pipeline people use for this today: scrot to PNG,
// ImageMagick's convert to a 1568 JPEG at quality 80 without chroma subsampling, then base64.
//
// The same screenshots taken by the built program for its host page, timed in the page, are
// interleaved with ours, as are the first calls of a fresh and of a warmed buffer set. The page's
// first screenshot is taken twice, each by a program of its own: once the main window has settled
// (its page loaded and nothing drawn into the window for a while, as when a user first asks), and
// at start-up, right when the page's script runs, while the window is still drawing the page.
//
// Usage: bench_screenshot [rounds] [pipeline-runs] (under dbus-run-session; run.sh does that)

#include "bench/image/photo_like.hpp"
#include "bench/screenshot/window_settle.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/fake/fake_os.hpp"
#include "platform/image/free_cores.hpp"
#include "platform/image/jpeg.hpp"
#include "platform/image/resize.hpp"
#include "platform/linux/x11/xrandr_screens.hpp"
#include "platform/shell/app.hpp"
#include "platform/text/base64.hpp"
#include "src/device/actions/screenshot.hpp"
#include "src/device/device.hpp"
#include "src/device/dispatch.hpp"
#include "src/device/screens.hpp"
#include "tests/e2e/app/app_process.hpp"
#include "tests/e2e/app/page_report.hpp"
#include "tests/fixtures/http_server.hpp"
#include "tests/fixtures/xvfb.hpp"

#include "platform/linux/x11/xlib.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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
    os::BgrxImage picture = bench::photo_like(width, height, 7);
    const Pixmap pixmap = XCreatePixmap(display, root, width, height, DefaultDepth(display, screen));
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, 0,
                                 reinterpret_cast<char*>(picture.data.data()), width, height, 32, 0);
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

// The pipeline's runs, one at a time between rounds of ours, so that both meet the same machine.
class PipelineRuns {
public:
    explicit PipelineRuns(const std::filesystem::path& dir) {
        const std::string png = (dir / "shot.png").string(), jpg = (dir / "shot.jpg").string();
        m_scrot = "scrot -o '" + png + "'";
        m_convert =
            "convert '" + png + "' -filter Triangle -resize 1568x1568 -quality 80 -sampling-factor 4:4:4 '" + jpg + "'";
        m_base64 = "base64 -w0 '" + jpg + "' >/dev/null";
        run_timed(m_scrot + " && " + m_convert + " && " + m_base64); // the programs' files into the page cache
    }
    void run_once() {
        m_whole.push_back(run_timed(m_scrot + " && " + m_convert + " && " + m_base64));
        m_a.push_back(run_timed(m_scrot));
        m_b.push_back(run_timed(m_convert));
        m_c.push_back(run_timed(m_base64));
    }
    Pipeline result() const {
        Pipeline result;
        for (const auto* v : {&m_whole, &m_a, &m_b, &m_c})
            for (double t : *v) result.ok = result.ok && t >= 0;
        if (m_whole.empty()) return result;
        result.whole = median(m_whole);
        result.scrot = median(m_a);
        result.convert = median(m_b);
        result.base64 = median(m_c);
        return result;
    }

private:
    std::string m_scrot, m_convert, m_base64;
    std::vector<double> m_whole, m_a, m_b, m_c;
};

// The built program on the same desktop, its host page taking screenshots through deviceAction
// when told to and timing each from the call to the settled promise (performance.now()). The page
// also times, on the answer it got, the steps of the road that run in its own process again:
// JSON.parse of the answer's text and the structured clone that carries it between worlds.
const char* HOST_PAGE = R"(<!doctype html><html><head><meta charset="utf-8"><title>Bench host</title></head>
<body><script>
(async function () {
  const desktop = window.lumenfoldDesktop;
  const report = (name, value) =>
    fetch("/report?" + name + "=" + encodeURIComponent(JSON.stringify(value)), { cache: "no-store" });
  async function phase(n) {
    for (;;) {
      const text = await (await fetch("/phase", { cache: "no-store" })).text();
      if (text === String(n)) return;
      await new Promise((done) => setTimeout(done, 3));
    }
  }
  await report("ready", !!(desktop && desktop.deviceAction));
  for (let i = 0; ; ++i) {
    await phase(i);
    const start = performance.now();
    const shot = await desktop.deviceAction({ action: "screenshot", args: { screen: 0 }, requester: "bench" });
    const ms = performance.now() - start;
    const text = JSON.stringify(shot);
    const t0 = performance.now();
    JSON.parse(text);
    const t1 = performance.now();
    structuredClone(shot);
    const t2 = performance.now();
    await report("r" + i, { ms, bytes: text.length, parse: t1 - t0, clone: t2 - t1 });
  }
})();
</script></body></html>)";

class PageHost {
public:
    PageHost(const std::string& display)
        : m_host({{"/", {200, "text/html; charset=utf-8", HOST_PAGE, {}}},
                  {"/phase", {200, "text/plain", "wait", {}}},
                  {"/public-config.json", {200, "application/json", R"({"resource":"bench"})", {}}}}),
          m_app(start(m_home, m_host, display)) {
        if (!m_app) m_error = "the program did not start";
        else if (!lumenfold::testing::eventually(std::chrono::seconds(60),
                                                 [&] { return reported("ready").has_value(); }))
            m_error = "the host page did not get ready: " + lumenfold::testing::read_text(m_home.root / "stdout.txt");
    }
    const std::string& error() const { return m_error; }

    // Waits until the main window has drawn its page and then nothing for a while.
    bench::Settled settle(const std::string& display) {
        return bench::wait_until_settled(display, "Lumenfold", SETTLE_QUIET, std::chrono::seconds(30));
    }
    static constexpr std::chrono::milliseconds SETTLE_QUIET{1500};

    struct Shot {
        double ms = -1, parse = 0, clone = 0;
        std::size_t bytes = 0;
    };
    // Round `i`: the page takes one screenshot; answers its figures.
    Shot shoot(int i) {
        m_host.set("/phase", {200, "text/plain", std::to_string(i), {}});
        Shot shot;
        std::optional<nlohmann::json> value;
        lumenfold::testing::eventually(std::chrono::seconds(60),
                                       [&] { return (value = reported("r" + std::to_string(i))).has_value(); });
        if (!value) return shot;
        shot.ms = value->value("ms", -1.0);
        shot.parse = value->value("parse", 0.0);
        shot.clone = value->value("clone", 0.0);
        shot.bytes = value->value("bytes", std::size_t(0));
        return shot;
    }

private:
    // The program with control on and the host chosen, as a user who set it up left it.
    static std::optional<lumenfold::testing::AppProcess>
    start(const lumenfold::testing::UserHome& home, const fixtures::HttpServer& host, const std::string& display) {
        std::filesystem::create_directories(home.app_config());
        std::ofstream(home.app_config() / "hosts.json")
            << R"({"current":")" << host.origin() << R"(","hosts":[")" << host.origin() << R"("]})";
        std::ofstream(home.app_config() / "device.json") << R"({"id":"bench","name":"PC","enabled":true})";
        // LUMENFOLD_BENCH_PROGRAM runs the page's side on another build, for a before-and-after.
        const char* other = std::getenv("LUMENFOLD_BENCH_PROGRAM");
        const std::filesystem::path program = other && *other ? other : LUMENFOLD_PROGRAM;
        return lumenfold::testing::AppProcess::start(program, {}, home, display, home.root / "stdout.txt");
    }

    std::optional<nlohmann::json> reported(const std::string& name) {
        const auto text = lumenfold::testing::reported(m_host, name);
        if (!text) return std::nullopt;
        try {
            return nlohmann::json::parse(*text);
        } catch (const nlohmann::json::exception&) {
            return nlohmann::json();
        }
    }

    lumenfold::testing::UserHome m_home = lumenfold::testing::UserHome::make();
    fixtures::HttpServer m_host;
    std::optional<lumenfold::testing::AppProcess> m_app;
    std::string m_error;
};

struct Ours {
    double cold = 0, first = 0, whole = 0, capture = 0, resize = 0, resize_one_thread = 0, encode = 0, base64 = 0,
           lookup = 0, build = 0, write = 0, first_write = 0;
    double page_first = 0, page_startup = 0, page = 0, page_action = 0, page_parse = 0, page_clone = 0;
    std::size_t jpeg_bytes = 0, answer_bytes = 0;
    std::uint32_t sent_width = 0, sent_height = 0;
    bench::Settled settled = {};
    std::string error;
};

double time_ms(const std::function<void()>& step) {
    const auto start = Clock::now();
    step();
    return ms_since(start);
}

Ours measure_ours(const std::string& display, int rounds, PipelineRuns& pipeline, int pipeline_runs) {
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

    // The first screenshot on a buffer set: never touched (what every call would pay without the
    // pool), and warmed the way switching control on warms it.
    {
        device::Device device;
        Result<shell::Json> answer;
        auto fresh = std::make_unique<device::ScreenshotBuffers>();
        ours.cold = time_ms([&] { answer = device::take_screenshot(device, *screens, *fresh, args); });
        if (!answer) return {.error = answer.error()};
        ours.sent_width = answer->at("width");
        ours.sent_height = answer->at("height");
        auto warmed = std::make_unique<device::ScreenshotBuffers>();
        device::warm_screenshot(*screens, *warmed);
        ours.first = time_ms([&] { answer = device::take_screenshot(device, *screens, *warmed, args); });
        ours.first_write = time_ms([&] { (void)shell::strict_answer(*answer); });
    }

    // The page's first screenshot at start-up, on a program of its own that goes afterwards.
    {
        PageHost starting(display);
        if (!starting.error().empty()) return {.error = starting.error()};
        const PageHost::Shot shot = starting.shoot(0);
        if (shot.ms < 0) return {.error = "the host page's first screenshot did not come back"};
        ours.page_startup = shot.ms;
    }

    PageHost page(display);
    if (!page.error().empty()) return {.error = page.error()};
    ours.settled = page.settle(display);

    // Each round times the whole action, each stage apart on buffers of its own that are kept
    // from round to round (as the action keeps its own), one screenshot of the host page, and one
    // run of the pipeline, so that a slow moment of the machine weighs on every side alike.
    os::BgrxImage captured, resized, single;
    std::vector<std::uint8_t> jpeg;
    std::string text;
    std::vector<double> whole, capture, resize, resize_one, encode, base64, lookup, build, write, on_page,
        action_by_page, parse, clone;
    os::MonitorMode mode;
    int page_round = 0;
    for (int round = -3; round < rounds; ++round) {
        Result<shell::Json> answer;
        const double t_whole = time_ms([&] {
            answer = device::dispatch_action(**app, "screenshot", args);
            if (!answer) ours.error = answer.error();
        });
        const PageHost::Shot shot = page.shoot(page_round++);
        if (shot.ms < 0) return {.error = "the host page's screenshot did not come back"};
        if (page_round == 1) ours.page_first = shot.ms;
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
        const double t_resize_one =
            time_ms([&] { image::resize_triangle(captured, sent.width, sent.height, single, 1); });
        const double t_encode = time_ms([&] {
            if (auto done = image::encode_jpeg(resized, jpeg); !done) ours.error = done.error();
        });
        const double t_base64 = time_ms([&] { text::base64_encode_into(jpeg, text); });
        // The answer's two copies in process: the Base64 into the answer object, and the one
        // writing of that object as the text the page parses.
        shell::Json built;
        const double t_build = time_ms([&] { built = shell::Json{{"data", text}, {"mime", "image/jpeg"}}; });
        Result<shell::Answer> written = fail("");
        const double t_write = time_ms([&] { written = shell::strict_answer(*answer); });
        if (!ours.error.empty()) return ours;
        if (round >= -1 && round < pipeline_runs - 1) pipeline.run_once();
        if (round < 0) continue; // warm-up
        ours.answer_bytes = written ? written->json_text().size() : 0;
        whole.push_back(t_whole);
        on_page.push_back(shot.ms);
        parse.push_back(shot.parse);
        clone.push_back(shot.clone);
        lookup.push_back(t_lookup);
        capture.push_back(t_capture);
        resize.push_back(t_resize);
        resize_one.push_back(t_resize_one);
        encode.push_back(t_encode);
        base64.push_back(t_base64);
        build.push_back(t_build);
        write.push_back(t_write);
    }
    ours.whole = median(whole);
    ours.page = median(on_page);
    ours.page_parse = median(parse);
    ours.page_clone = median(clone);
    ours.lookup = median(lookup);
    ours.capture = median(capture);
    ours.resize = median(resize);
    ours.resize_one_thread = median(resize_one);
    ours.encode = median(encode);
    ours.base64 = median(base64);
    ours.build = median(build);
    ours.write = median(write);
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

    std::printf("cores: %u (free now: %u); medians of %d warm rounds (ours), %d runs (pipeline), interleaved\n\n",
                std::thread::hardware_concurrency(), image::free_cores(), rounds, pipeline_runs);
    int exit_code = 0;
    for (const auto& [width, height] : {std::pair{1920u, 1080u}, std::pair{3840u, 2160u}}) {
        lumenfold::testing::XvfbOptions options;
        options.width = width;
        options.height = height;
        options.set_display = false;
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
        setenv("DISPLAY", (*server)->display().c_str(), 1); // for scrot
        PipelineRuns pipeline_runner(dir);
        const Ours ours = measure_ours((*server)->display(), rounds, pipeline_runner, pipeline_runs);
        if (!ours.error.empty()) {
            std::fprintf(stderr, "screenshot: %s\n", ours.error.c_str());
            return 1;
        }
        const Pipeline pipeline = pipeline_runner.result();
        XCloseDisplay(display);

        const double stages = ours.capture + ours.resize + ours.encode;
        std::printf("%ux%u -> %ux%u, JPEG %zu bytes, answer %zu bytes\n", width, height, ours.sent_width,
                    ours.sent_height, ours.jpeg_bytes, ours.answer_bytes);
        std::printf("  from the host page, warm       %8.1f ms   page / action = %.2f\n", ours.page,
                    ours.page / ours.whole);
        std::printf("    its first screenshot         %8.1f ms   first / warm = %.2f   (window %s after %.0f ms, "
                    "%d draws)\n",
                    ours.page_first, ours.page_first / ours.page, ours.settled.settled ? "settled" : "NOT settled",
                    ours.settled.waited_ms, ours.settled.draws);
        std::printf("    first at start-up            %8.1f ms   first / warm = %.2f\n", ours.page_startup,
                    ours.page_startup / ours.page);
        std::printf("    in the page: JSON.parse %.2f ms, structured clone %.2f ms\n", ours.page_parse,
                    ours.page_clone);
        std::printf("  screenshot action, warm        %8.1f ms\n", ours.whole);
        std::printf("    first on a warmed set        %8.1f ms   first / warm = %.2f   (never touched: %.1f ms)\n",
                    ours.first, ours.first / ours.whole, ours.cold);
        std::printf("    capture (XShm)               %8.1f ms\n", ours.capture);
        std::printf("    resize to %-4u (free cores)  %8.1f ms\n", ours.sent_width, ours.resize);
        std::printf("      the same on one thread     %8.1f ms\n", ours.resize_one_thread);
        std::printf("    JPEG encode                  %8.1f ms\n", ours.encode);
        std::printf("    Base64                       %8.1f ms\n", ours.base64);
        std::printf("    list, order, mode            %8.1f ms\n", ours.lookup);
        std::printf("    answer: Base64 into it %.2f ms, written once %.2f ms (the first on a warmed set %.2f ms)\n",
                    ours.build, ours.write, ours.first_write);
        std::printf("    capture + resize + encode    %8.1f ms   action / stages = %.2f\n", stages,
                    ours.whole / stages);
        std::printf("  scrot | convert | base64       %8.1f ms%s   (scrot %.0f, convert %.0f, base64 %.0f)\n",
                    pipeline.whole, pipeline.ok ? "" : " FAILED", pipeline.scrot, pipeline.convert, pipeline.base64);
        std::printf("    pipeline / action            %8.1fx   pipeline / page %.1fx\n\n", pipeline.whole / ours.whole,
                    pipeline.whole / ours.page);
        const bool page_ok = ours.page <= 1.3 * ours.whole;
        const bool lean = ours.whole <= 1.3 * stages;
        const bool first_ok = ours.page_first <= 3 * ours.page;
        std::printf("targets at %ux%u: page <= 1.3x action: %s; action <= 1.3x stages: %s; first <= 3x warm: %s\n\n",
                    width, height, page_ok ? "met" : "MISSED", lean ? "met" : "MISSED", first_ok ? "met" : "MISSED");
        if (!page_ok || !lean || !first_ok) exit_code = 2;
    }
    std::filesystem::remove_all(dir);
    return exit_code;
}
