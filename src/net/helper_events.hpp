#pragma once

#include "platform/os/process.hpp"
#include "platform/shell/app.hpp"
#include "src/net/helper_event.hpp"
#include "src/net/network.hpp"
#include "src/window/quitting.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumenfold::net {

// Splits a byte stream into lines: up to a line feed, without it and without one carriage
// return before it; the last line may lack its line feed. Lines have no length limit.
class LineReader {
public:
    explicit LineReader(os::OutputPipe& input) : m_input(input) {}
    // The next line; none at the end of the stream or on a read error.
    std::optional<std::string> next();

private:
    os::OutputPipe& m_input;
    std::string m_buffer = std::string(8192, '\0');
    std::size_t m_begin = 0, m_end = 0;
    bool m_done = false;
};

// The body of a helper's reader thread: turns its output into status changes until it ends
// (or a line is not UTF-8), then publishes "Stopped" and, unless the user quit, starts the next
// helper after the network's restart delay.
void read_helper_events(std::unique_ptr<os::OutputPipe> output, shell::App& app, const window::Quitting& quitting);

} // namespace lumenfold::net
