#include "src/net/helper_events.hpp"

#include "platform/text/json_strict.hpp"
#include "src/net/helper_start.hpp"
#include "src/net/status.hpp"

#include <array>
#include <cstring>

namespace lumenfold::net {

std::optional<std::string> LineReader::next() {
    std::string line;
    for (;;) {
        if (m_begin < m_end) {
            const char* start = m_buffer.data() + m_begin;
            const void* found = std::memchr(start, '\n', m_end - m_begin);
            if (found != nullptr) {
                const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - start);
                line.append(start, length);
                m_begin += length + 1;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            line.append(start, m_end - m_begin);
            m_begin = m_end = 0;
        }
        if (m_done) break;
        auto got = m_input.read(std::span<char>(m_buffer.data(), m_buffer.size()));
        if (!got) {
            m_done = true;
            return std::nullopt;
        }
        if (*got == 0) {
            m_done = true;
            break;
        }
        m_begin = 0;
        m_end = *got;
    }
    // At the end of the output a last line without its line feed still counts.
    if (line.empty()) return std::nullopt;
    return line;
}

// The helper closed its output, so it is ending: it is collected here, before a restart replaces
// its record, or it would stay behind as a zombie. One that goes on running without its output
// keeps its record, for the exit to stop it, until a restart replaces it.
void collect_ended_helper(Network& network) {
    std::unique_ptr<os::ChildProcess> child;
    {
        std::lock_guard lock(network.child_mutex);
        child = std::move(network.child);
    }
    if (!child) return;
    const auto ended = child->wait_for(HELPER_END_WAIT);
    if (ended && *ended) return;
    std::lock_guard lock(network.child_mutex);
    if (!network.child) network.child = std::move(child);
}

void read_helper_events(std::unique_ptr<os::OutputPipe> output, shell::App& app, const window::Quitting& quitting) {
    {
        LineReader lines(*output);
        while (auto line = lines.next()) {
            if (!text::is_valid_utf8(*line)) break;
            const auto event = parse_helper_event(*line);
            if (!event) continue;
            auto& network = network_of(app);
            NetworkStatus copy;
            bool changed = false;
            {
                std::lock_guard lock(network.status_mutex);
                changed = apply_helper_event(network.status, *event);
                copy = network.status;
            }
            if (changed) emit_network_status(app, std::move(copy));
        }
    }
    output.reset();
    collect_ended_helper(network_of(app));
    update_and_publish(app, [](NetworkStatus& s) { s.state = "Stopped"; });

    if (quitting.QUITTING.load()) return;
    app.os().clock->sleep_for(network_of(app).restart_delay);
    start_network_helper(app);
}

} // namespace lumenfold::net
