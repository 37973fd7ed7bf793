#pragma once

// Tells when a program's window has settled: shown, and nothing drawn into it for a while. A web
// view draws its page once the page has loaded and again a moment later; a user's first
// screenshot comes after that, not while the window is still appearing.

#include <chrono>
#include <string>

namespace lumenfold::bench {

struct Settled {
    bool settled = false; // false: the window never showed, or it kept being drawn until the limit
    double waited_ms = 0;
    int draws = 0; // damage reports seen while waiting
};

// Waits until the top-level window titled `title` on `display` is viewable and the X server has
// reported no damage to it for `quiet`, at most `limit` in all.
Settled wait_until_settled(const std::string& display, const std::string& title, std::chrono::milliseconds quiet,
                           std::chrono::milliseconds limit);

} // namespace lumenfold::bench
