#include "src/net/status.hpp"

#include "platform/shell/json_text.hpp"

namespace lumenfold::net {

Network& network_of(shell::App& app) { return app.get_state<Network>(NETWORK_TYPE_PATH); }

std::string serialize_network_status(const NetworkStatus& status) {
    // Written by hand: pages get the members in this order, which a sorted object cannot keep.
    const auto text_or_null = [](const std::optional<std::string>& text) {
        return text ? shell::Json(*text).dump(-1, ' ', false, shell::Json::error_handler_t::replace)
                    : std::string("null");
    };
    return "{\"state\":" + shell::Json(status.state).dump(-1, ' ', false, shell::Json::error_handler_t::replace) +
           ",\"login_url\":" + text_or_null(status.login_url) + ",\"error\":" + text_or_null(status.error) + "}";
}

void emit_network_status(shell::App& app, NetworkStatus status) {
    (void)app.emit_to_all(NETWORK_EVENT, shell::json_text(serialize_network_status(status)));
}

void update_and_publish(shell::App& app, const std::function<void(NetworkStatus&)>& change) {
    auto& network = network_of(app);
    NetworkStatus copy;
    {
        std::lock_guard lock(network.status_mutex);
        change(network.status);
        copy = network.status;
    }
    emit_network_status(app, std::move(copy));
}

shell::Answer network_state(shell::App& app) {
    auto& network = network_of(app);
    NetworkStatus copy;
    {
        std::lock_guard lock(network.status_mutex);
        copy = network.status;
    }
    return shell::Answer::from_json_text(serialize_network_status(copy));
}

} // namespace lumenfold::net
