#include "src/bridge/bridge.hpp"

#include <nlohmann/json.hpp>

namespace lumenfold::bridge {

std::string bridge_payload(std::string_view platform, std::string_view version) {
    nlohmann::ordered_json payload;
    payload["platform"] = platform;
    payload["version"] = version;
    return payload.dump();
}

std::string bridge_script(std::string_view script, std::string_view payload) {
    std::string out;
    out.reserve(script.size() + 2 * payload.size());
    std::size_t from = 0;
    while (true) {
        const auto at = script.find(BRIDGE_PLACEHOLDER, from);
        if (at == std::string_view::npos) break;
        out.append(script.substr(from, at - from));
        out.append(payload);
        from = at + BRIDGE_PLACEHOLDER.size();
    }
    out.append(script.substr(from));
    return out;
}

} // namespace lumenfold::bridge
