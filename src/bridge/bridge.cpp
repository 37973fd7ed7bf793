#include "src/bridge/bridge.hpp"

#include "platform/text/replace_all.hpp"

#include <nlohmann/json.hpp>

namespace lumenfold::bridge {

std::string bridge_payload(std::string_view platform, std::string_view version) {
    nlohmann::ordered_json payload;
    payload["platform"] = platform;
    payload["version"] = version;
    return payload.dump();
}

std::string bridge_script(std::string_view script, std::string_view payload) {
    return text::replace_all(script, BRIDGE_PLACEHOLDER, payload);
}

} // namespace lumenfold::bridge
