#pragma once

// The banner "Claude is using this computer": shown by every admitted device action, hidden by
// its watchdog once 10 seconds have passed since the last action began, or when control goes off.

#include "platform/shell/app.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace lumenfold::indicator {

// Finds or builds the banner, places it when it was just built, hands it the requester and
// shows it without focus. Safe from any number of threads at once: one of them builds the banner
// and every one shows it. Never fails the caller: a banner that cannot be built is logged
// ("[indicator] could not create the banner: ...") and the next call tries again.
void show_indicator(shell::App& app, const std::string& requester);

// Whether the banner is up for `requester`: the last show_indicator handed over this very
// requester, no hide_indicator came after it and the window still exists.
bool indicator_up_for(shell::App& app, const std::string& requester);

// Hides the banner when it exists; the window stays for the next action.
void hide_indicator(shell::App& app);

// What one watchdog check found.
enum class WatchOutcome {
    NoActionYet,  // no device action has begun since start
    TooRecent,    // the last action began less than 10 whole seconds ago
    NoWindow,     // the banner was never built, or is gone
    NotVisible,   // already hidden, or its visibility could not be read
    StartedAgain, // a new action began while the check ran: left showing
    Hidden,       // the banner was hidden
};

// When the last device action began, nothing before the first: handed in by whoever runs the
// actions, so that the banner knows no action engine.
using LastActionStart = std::function<std::optional<std::chrono::steady_clock::time_point>()>;

// One check of the watchdog (without its sleep): hides a visible banner when the last action
// began 10 or more whole seconds ago.
WatchOutcome indicator_check(shell::App& app, const LastActionStart& last_action);

// The watchdog's endless loop: every 2 seconds one check. Never returns.
[[noreturn]] void watch_indicator(shell::App& app, const LastActionStart& last_action);

// The body of the watchdog thread that the set-up step starts.
[[noreturn]] void indicator_watchdog_thread(shell::App& app, LastActionStart last_action);

} // namespace lumenfold::indicator
