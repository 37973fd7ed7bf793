#pragma once

#include "platform/result.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumenfold::shell {

struct Size {
    double width = 0;
    double height = 0;
};

// A monitor as a window sees it: position and size in physical pixels, and its scale factor.
struct Monitor {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
};

// An opaque colour, 8 bits a channel.
struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

struct WindowOptions {
    std::string label;
    std::string url; // an http(s) address, or an own-origin address
    std::string title;
    Size inner_size{800, 600};          // logical pixels
    std::optional<Size> min_inner_size; // logical pixels
    bool center = false;
    bool visible = true;
    bool resizable = true;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool focus = true; // false: neither the window nor its page takes the focus
    // What the window and its web view show before a page draws (the toolkit's own colour when
    // unset): the colour of the page it usually shows, so that no other colour flashes up first.
    std::optional<Rgb> background;
    // Scripts run at document start in the main frame of every page that this window loads,
    // after the shell's own page API scripts.
    std::vector<std::string> init_scripts;
};

// Events that a window reports to its handler, on the main thread.
struct WindowEvent {
    enum class Kind { CloseRequested, Destroyed, Focused, Unfocused, Moved, Resized } kind;
    // For CloseRequested: call to keep the window open.
    std::function<void()> prevent_close;
};

// A window with its web view. Every method may be called from any thread: the backend carries the
// request out on the main thread and, when the caller is another thread, waits for its answer.
class Window {
public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;

    virtual Status navigate(const std::string& url) = 0;
    virtual Status show() = 0; // shows without taking the focus when built with focus=false
    virtual Status hide() = 0;
    virtual Status unminimize() = 0;
    virtual Status set_focus() = 0;
    virtual Status close() = 0;
    virtual Result<bool> is_visible() = 0;
    virtual Result<std::string> url() = 0;              // the web view's current top-level address
    virtual Status eval(const std::string& script) = 0; // in the page's main world, fire and forget
    // Hands `message` (JSON text) to the page-side callback `handler` of the document named
    // `document` (the token that its calls carried), and to nobody when another document is on
    // screen now. Fire and forget.
    virtual Status deliver_event(const std::string& document, std::uint32_t handler, const std::string& message) = 0;
    virtual Status set_position_physical(std::int32_t x, std::int32_t y) = 0;
    virtual Result<std::optional<Monitor>> primary_monitor() = 0;
    virtual Result<Size> inner_size() = 0; // logical pixels
    virtual Result<std::string> title() = 0;

    // Replaces the window's event handler.
    virtual void on_event(std::function<void(const WindowEvent&)> handler) = 0;
};

} // namespace lumenfold::shell
