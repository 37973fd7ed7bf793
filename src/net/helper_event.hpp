#pragma once

// One line of the network helper's output and what it does to the network status.

#include "src/net/network.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace lumenfold::net {

// One line of the helper's output.
struct HelperEvent {
    std::string event;
    std::optional<std::string> state;
    std::optional<std::string> url;
    std::optional<std::string> error;
    friend bool operator==(const HelperEvent&, const HelperEvent&) = default;
};

// Reads one line (without its line ending) as a HelperEvent: an object with a text `event` and
// optional texts `state`, `url`, `error` (no known member twice; other members skipped), or an
// array of exactly those four. None for anything else.
std::optional<HelperEvent> parse_helper_event(std::string_view line);

// Applies `event` to `status`; answers whether it changed anything worth publishing (false for
// an event of another kind).
bool apply_helper_event(NetworkStatus& status, const HelperEvent& event);

} // namespace lumenfold::net
