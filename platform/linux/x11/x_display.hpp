#pragma once

#include "platform/linux/x11/xlib.hpp"
#include "platform/result.hpp"

#include <memory>
#include <optional>
#include <string>

namespace lumenfold::x11 {

struct DisplayCloser {
    void operator()(Display* display) const;
};

// A connection of our own to the X server. Each facility keeps its own, so that its requests
// never interleave with GDK's and a failure on it never reaches GDK's error handler.
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens a connection to `name` (empty: $DISPLAY). Prepares Xlib for threads before the first one.
// Fails with "could not open the X display" and the display's name.
Result<DisplayPtr> open_display(const std::string& name);

// Collects the X errors that the calls made on one display raise on this thread while the trap
// lives, instead of letting Xlib's default handler end the process. Errors on displays that are
// not ours go on to the handler that was installed before ours.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits until the server has handled every request sent so far, then answers the text of the
    // first error raised since the trap was set (or since the last call), if there was one.
    std::optional<std::string> sync();

    // The first error recorded so far without a round trip (only errors already received).
    std::optional<std::string> take();

private:
    friend int handle_x_error(Display*, XErrorEvent*);
    Display* m_display;
    ErrorTrap* m_outer;
    std::optional<std::string> m_error;
};

} // namespace lumenfold::x11
