#pragma once

#include "platform/os/child_process.hpp"
#include "platform/shell/app.hpp"
#include "src/net/network.hpp"

#include <memory>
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

// Splits a byte stream into lines: up to a line feed, without it and without one carriage
// return before it; the last line may lack its line feed. Lines have no length limit.
class LineReader {
public:
    explicit LineReader(os::InputStream& input) : m_input(input) {}
    // The next line; none at the end of the stream or on a read error.
    std::optional<std::string> next();

private:
    os::InputStream& m_input;
    std::string m_buffer = std::string(8192, '\0');
    std::size_t m_begin = 0, m_end = 0;
    bool m_done = false;
};

// The body of a helper's reader thread: turns its output into status changes until it ends
// (or a line is not UTF-8), then publishes "Stopped" and, unless the user quit, starts the next
// helper after the network's restart delay.
void read_helper_events(std::unique_ptr<os::InputStream> output, shell::App& app);

} // namespace lumenfold::net
