#include "src/net/status.hpp"

#include "platform/text/json_write.hpp"

namespace lumenfold::net {

Network& network_of(shell::App& app) { return app.get_state<Network>(NETWORK_TYPE_PATH); }

namespace {

// Ordered: pages get the members in this order, which a sorted object cannot keep.
nlohmann::ordered_json status_value(const NetworkStatus& status) {
    const auto text_or_null = [](const std::optional<std::string>& text) {
        return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
    };
    return {
        {"state", status.state}, {"login_url", text_or_null(status.login_url)}, {"error", text_or_null(status.error)}};
}

} // namespace

std::string serialize_network_status(const NetworkStatus& status) { return text::compact_json(status_value(status)); }

void emit_network_status(shell::App& app, NetworkStatus status) {
    (void)app.emit_to_all(NETWORK_EVENT, text::carried_json(serialize_network_status(status)));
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
    return shell::Answer(status_value(copy));
}

} // namespace lumenfold::net
