#include "src/net/helper_events.hpp"

#include "platform/text/json_strict.hpp"
#include "src/lib/quitting.hpp"
#include "src/net/helper_start.hpp"
#include "src/net/status.hpp"

#include <array>
#include <cstring>

namespace lumenfold::net {
namespace {

using nlohmann::json;

// Absent and null both mean "none"; any other type makes the line invalid.
bool read_optional_text(const json& value, std::optional<std::string>& out) {
    if (value.is_null()) return true;
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
}

std::optional<HelperEvent> from_object(const json& value) {
    HelperEvent event;
    const auto name = value.find("event");
    if (name == value.end() || !name->is_string()) return std::nullopt;
    event.event = name->get<std::string>();
    const std::array<std::pair<const char*, std::optional<std::string>*>, 3> optional{
        {{"state", &event.state}, {"url", &event.url}, {"error", &event.error}}};
    for (const auto& [key, out] : optional)
        if (auto it = value.find(key); it != value.end() && !read_optional_text(*it, *out)) return std::nullopt;
    return event;
}

std::optional<HelperEvent> from_array(const json& value) {
    if (value.size() != 4 || !value[0].is_string()) return std::nullopt;
    HelperEvent event;
    event.event = value[0].get<std::string>();
    if (!read_optional_text(value[1], event.state) || !read_optional_text(value[2], event.url) ||
        !read_optional_text(value[3], event.error))
        return std::nullopt;
    return event;
}

} // namespace

std::optional<HelperEvent> parse_helper_event(std::string_view line) {
    // A known member named twice makes the line invalid; the parser itself would keep the last.
    bool repeated = false;
    std::array<bool, 4> seen{};
    const json::parser_callback_t watch = [&](int depth, json::parse_event_t kind, json& parsed) {
        if (kind == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
            static constexpr std::array<const char*, 4> names{"event", "state", "url", "error"};
            const auto& key = parsed.get_ref<const std::string&>();
            for (std::size_t i = 0; i < names.size(); ++i)
                if (key == names[i]) {
                    repeated = repeated || seen[i];
                    seen[i] = true;
                }
        }
        return true;
    };
    json value;
    try {
        value = json::parse(line.begin(), line.end(), watch);
    } catch (const json::exception&) {
        return std::nullopt;
    }
    if (value.is_object()) {
        if (repeated) return std::nullopt;
        return from_object(value);
    }
    if (value.is_array()) return from_array(value);
    return std::nullopt;
}

bool apply_helper_event(NetworkStatus& status, const HelperEvent& event) {
    if (event.event == "login") {
        status.state = "NeedsLogin";
        status.login_url = event.url;
    } else if (event.event == "state") {
        status.state = event.state.value_or("");
        if (status.state == "Running") {
            status.login_url.reset();
            status.error.reset();
        }
    } else if (event.event == "error") {
        status.error = event.error;
    } else {
        return false;
    }
    return true;
}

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

void read_helper_events(std::unique_ptr<os::InputStream> output, shell::App& app) {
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
    update_and_publish(app, [](NetworkStatus& s) { s.state = "Stopped"; });

    if (lib::QUITTING.load()) return;
    app.os().clock->sleep_for(network_of(app).restart_delay);
    start_network_helper(app);
}

} // namespace lumenfold::net
