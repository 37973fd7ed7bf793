// Typing speed end to end: a text goes through dispatch_action("type") with the real XTest input
// into a plain X window on a private Xvfb, and the clock stops when the window has read the last
// character. The same text then goes through `xdotool type` into the same kind of window, in the
// same run; then both type into xterm. For both, the report says whether every character arrived
// as it was sent. The run ends with a check that the keyboard map is as it was.

#include <gtest/gtest.h>

#include "tests/fixtures/device_app.hpp"
#include "tests/fixtures/keyboard_map.hpp"
#include "tests/fixtures/xvfb.hpp"
#include "tests/integration/input/test_window.hpp"
#include "tests/integration/input/typing_target.hpp"

#include "platform/fake/fake_backend.hpp"
#include "platform/fake/fake_os.hpp"
#include "platform/linux/x11/xlib.hpp"
#include "platform/linux/x11/xtest_input.hpp"
#include "src/device/dispatch.hpp"
#include "src/device/keys_text.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lumenfold;
using Clock = std::chrono::steady_clock;
using lumenfold::testing::TestWindow;
using lumenfold::testing::TypingTarget;

std::string ascii_text(std::size_t count) {
    const std::string pool = "The quick brown fox jumps over the lazy dog 0123456789 THE QUICK BROWN FOX "
                             "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ ";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += pool[(i * 7) % pool.size()];
    return text;
}

std::string non_ascii_text(std::size_t count) {
    const std::u32string pool = U"éèàüößçñ€£¥©®°±µ¶ÆØÅ日本語中文한국어😀🎉αβγδЖЯ→✓♥½ŁŒ";
    std::u32string text;
    for (std::size_t i = 0; i < count; ++i) text += pool[(i * 5) % pool.size()];
    return device::encode_utf8(text);
}

// `text` in lines of at most 80 characters, each ending with a newline, as a terminal in canonical
// mode hands them over.
std::string in_lines(const std::string& text) {
    const std::u32string chars = device::decode_utf8(text);
    std::u32string lines;
    for (std::size_t i = 0; i < chars.size(); i += 79) lines += chars.substr(i, 79) + U"\n";
    return device::encode_utf8(lines);
}

// `count` different characters that a US keyboard does not type.
std::string distinct_text(std::size_t count) {
    std::u32string text;
    for (char32_t c = U'À'; text.size() < count && c <= U'ʯ'; ++c)
        if (c != U'×' && c != U'÷') text += c;
    return device::encode_utf8(text);
}

// 278 different characters, each once: every hiragana, the Russian alphabet and emoji beyond U+FFFF.
std::string distinct_278() {
    std::u32string text;
    for (char32_t c = U'ぁ'; c <= U'ゖ'; ++c) text += c;
    for (char32_t c = U'А'; c <= U'я'; ++c) text += c;
    for (char32_t c = U'\U0001F400'; text.size() < 278; ++c) text += c;
    return device::encode_utf8(text);
}

struct Outcome {
    double ms = 0;
    bool intact = false;
    std::size_t arrived = 0;
    std::string error;
};

// Waits until the window has read `expected` characters, or until nothing new came for a second
// after `finished` says the sender is done.
template <class Finished>
Outcome wait_arrival(const TestWindow& window, const std::string& text, Clock::time_point start, Finished finished) {
    const std::size_t expected = device::count_scalars(text);
    std::size_t seen = 0;
    auto last_change = Clock::now();
    Outcome outcome;
    for (;;) {
        const std::string typed = window.typed_text();
        const std::size_t now_seen = device::count_scalars(typed);
        const auto now = Clock::now();
        if (now_seen != seen) seen = now_seen, last_change = now;
        if (seen >= expected || (finished() && now - last_change > std::chrono::seconds(1)) ||
            now - start > std::chrono::seconds(60)) {
            outcome.ms =
                std::chrono::duration<double, std::milli>((seen >= expected ? now : last_change) - start).count();
            outcome.arrived = seen;
            outcome.intact = typed == text;
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

Outcome type_through_dispatch(shell::App& app, const std::string& display, const std::string& text) {
    TestWindow window(display, 0, 0, 400, 300);
    if (!window.ok()) return {.error = "no test window"};
    const auto start = Clock::now();
    auto result = device::dispatch_action(app, "type", nlohmann::json{{"text", text}});
    if (!result) return {.error = result.error()};
    return wait_arrival(window, text, start, [] { return true; });
}

Outcome type_through_xdotool(const std::string& display, const std::string& text) {
    TestWindow window(display, 0, 0, 400, 300);
    if (!window.ok()) return {.error = "no test window"};
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        execlp("xdotool", "xdotool", "type", "--delay", "0", "--", text.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child < 0) return {.error = "fork failed"};
    std::optional<int> status;
    auto finished = [&] {
        if (status) return true;
        int raw = 0;
        if (waitpid(child, &raw, WNOHANG) == child) status = raw;
        return status.has_value();
    };
    Outcome outcome = wait_arrival(window, text, start, finished);
    while (!finished()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) outcome.error = "xdotool failed";
    return outcome;
}

// Starts the typing of `text`; answers a callable that says whether the sender is done.
using Start = std::function<std::function<bool()>(const std::string&)>;

// Types into the terminal, whose pty hands each line to cat, and waits until the file holds it.
Outcome type_into_xterm(const TypingTarget& xterm, const std::string& text, const Start& start_typing,
                        const std::function<void()>& end_line) {
    const std::size_t before = xterm.received().size();
    const auto start = Clock::now();
    const auto finished = start_typing(text);
    std::size_t seen = 0;
    auto last_change = Clock::now();
    for (;;) {
        const std::string got = xterm.received().substr(before);
        const auto now = Clock::now();
        if (got.size() != seen) seen = got.size(), last_change = now;
        if (got.size() >= text.size() || (finished() && now - last_change > std::chrono::seconds(1)) ||
            now - start > std::chrono::seconds(120)) {
            Outcome outcome;
            outcome.ms =
                std::chrono::duration<double, std::milli>((got.size() >= text.size() ? now : last_change) - start)
                    .count();
            outcome.arrived = device::count_scalars(got);
            outcome.intact = got == text;
            // Whatever came short or garbled, what follows starts on a fresh line.
            while (!finished()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!outcome.intact) end_line();
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

std::function<bool()> start_xdotool(const std::string& display, const std::string& text, const char* delay) {
    const pid_t child = fork();
    if (child == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        execlp("xdotool", "xdotool", "type", "--delay", delay, "--", text.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    auto status = std::make_shared<std::optional<int>>();
    return [child, status] {
        if (*status) return true;
        int raw = 0;
        if (child < 0 || waitpid(child, &raw, WNOHANG) == child) *status = raw;
        return status->has_value();
    };
}

// The whole keyboard map, as another client reads it.
std::vector<KeySym> keyboard_map(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return {};
    std::vector<KeySym> map = lumenfold::testing::keyboard_map(d);
    XCloseDisplay(d);
    return map;
}

void print_row(const char* what, std::size_t chars, const char* how, const Outcome& o) {
    if (!o.error.empty()) {
        std::printf("%-10s %5zu  %-24s  error: %s\n", what, chars, how, o.error.c_str());
        return;
    }
    std::printf("%-10s %5zu  %-24s %9.1f ms  %s (%zu/%zu arrived)\n", what, chars, how, o.ms,
                o.intact ? "intact" : "NOT INTACT", o.arrived, chars);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    auto server = lumenfold::testing::Xvfb::start();
    if (!server) {
        std::fprintf(stderr, "Xvfb: %s\n", server.error().c_str());
        return 1;
    }
    const std::string display = (*server)->display();
    const std::vector<KeySym> map_before = keyboard_map(display);

    fake::FakeBackend backend;
    fake::FakeEnvironment env;
    fake::FakeFolders folders;
    fake::FakeRandom random;
    fake::FakeClock fake_clock;
    auto input = x11::make_xtest_input(display);
    os::Os facilities{&env, &folders, &random, &fake_clock, input.get(), nullptr};
    auto app = lumenfold::testing::device_app(backend, facilities);
    if (!app) {
        std::fprintf(stderr, "application: %s\n", app.error().c_str());
        return 1;
    }

    const struct {
        const char* name;
        std::string text;
    } texts[] = {{"ascii", ascii_text(1000)}, {"non-ascii", non_ascii_text(200)}};

    std::printf("%-10s %5s  %-24s %12s\n", "text", "chars", "through", "end to end");
    bool all_ours_intact = true;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& t : texts) {
            const std::size_t chars = device::count_scalars(t.text);
            const Outcome ours = type_through_dispatch(**app, display, t.text);
            const Outcome theirs = type_through_xdotool(display, t.text);
            print_row(t.name, chars, "dispatch_action(type)", ours);
            print_row(t.name, chars, "xdotool type --delay 0", theirs);
            all_ours_intact = all_ours_intact && ours.error.empty() && ours.intact;
        }
    }
    // Into xterm, one terminal for the whole run, ours and xdotool's in turns.
    auto xterm = TypingTarget::xterm(display);
    if (!xterm) {
        std::fprintf(stderr, "xterm: %s\n", xterm.error().c_str());
        return 1;
    }
    const Start ours = [&](const std::string& text) {
        auto result = device::dispatch_action(**app, "type", nlohmann::json{{"text", text}});
        if (!result) std::fprintf(stderr, "type: %s\n", result.error().c_str());
        return std::function<bool()>([] { return true; });
    };
    // A garbled line may lack its newline; this one ends it before the next text.
    const auto end_line = [&] {
        (void)device::dispatch_action(**app, "type", nlohmann::json{{"text", "\n"}});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    const struct {
        const char* name;
        std::string text;
        const char* xdotool_delay;
    } xterm_texts[] = {
        {"ascii", in_lines(ascii_text(10)), "0"},
        {"ascii", in_lines(ascii_text(1000)), "0"},
        {"ascii", in_lines(ascii_text(10000)), "0"},
        {"non-ascii", in_lines(non_ascii_text(10)), "12"},
        {"200 distinct", in_lines(distinct_text(200)), "12"},
        {"200 distinct", in_lines(distinct_text(200)), "0"},
        {"non-ascii", in_lines(non_ascii_text(1000)), "12"},
        {"278 distinct", in_lines(distinct_278()), "12"},
    };
    std::printf("\ninto xterm (texts in lines of 79 characters and a newline)\n");
    for (int round = 0; round < rounds; ++round) {
        for (const auto& t : xterm_texts) {
            const std::size_t chars = device::count_scalars(t.text);
            const std::string how = std::string("xdotool --delay ") + t.xdotool_delay;
            const Outcome o = type_into_xterm(**xterm, t.text, ours, end_line);
            const Outcome x = type_into_xterm(
                **xterm, t.text, [&](const std::string& text) { return start_xdotool(display, text, t.xdotool_delay); },
                end_line);
            print_row(t.name, chars, "dispatch_action(type)", o);
            print_row(t.name, chars, how.c_str(), x);
            all_ours_intact = all_ours_intact && o.intact;
        }
    }
    const bool map_kept = keyboard_map(display) == map_before;
    std::printf("\nkeyboard map at the end as at the start: %s\n", map_kept ? "yes" : "NO");
    return all_ours_intact && map_kept ? 0 : 2;
}
