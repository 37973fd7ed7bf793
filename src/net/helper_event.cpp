#include "src/net/helper_event.hpp"

#include "platform/text/json_strict.hpp"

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
    // Only white space may stand around the value; the parser would skip a byte-order mark.
    if (line.starts_with("\xEF\xBB\xBF")) return std::nullopt;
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

} // namespace lumenfold::net
