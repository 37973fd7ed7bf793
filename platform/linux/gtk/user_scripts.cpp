#include "platform/linux/gtk/user_scripts.hpp"

#include <nlohmann/json.hpp>

namespace lumenfold::gtk {
namespace {

void add_script(WebKitUserContentManager* manager, const std::string& source, const char* world) {
    WebKitUserScript* script =
        world == nullptr
            ? webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
            : webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

} // namespace

std::string relay_with_key(std::string_view relay, std::string_view invoke_key) {
    static constexpr std::string_view placeholder = "__LUMENFOLD_INVOKE_KEY__";
    const std::string key_json =
        nlohmann::json(std::string(invoke_key)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(relay.size() + key_json.size());
    std::size_t from = 0;
    for (auto at = relay.find(placeholder); at != std::string_view::npos; at = relay.find(placeholder, from)) {
        out.append(relay.substr(from, at - from));
        out.append(key_json);
        from = at + placeholder.size();
    }
    out.append(relay.substr(from));
    return out;
}

GObjectPtr<WebKitUserContentManager> build_content_manager(const std::vector<std::string>& page_api_scripts,
                                                           const std::string& relay,
                                                           const std::vector<std::string>& init_scripts) {
    auto manager = adopt(webkit_user_content_manager_new());
    for (const auto& script : page_api_scripts) add_script(manager.get(), script, nullptr);
    add_script(manager.get(), relay, RELAY_WORLD);
    for (const auto& script : init_scripts) add_script(manager.get(), script, nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), RELAY_HANDLER, RELAY_WORLD);
    return manager;
}

} // namespace lumenfold::gtk
