/*
 * Builds the WebKit content manager for one web view: the page API scripts, then the relay script
 * in its own script world, then the window's init scripts, each injected at document start into
 * the top frame. It also registers a reply-capable message handler in the relay's world.
 * relay_with_key fills the run's invoke key into the relay text before it is handed to
 * build_content_manager.
 */
#include "platform/linux/gtk/user_scripts.hpp"

#include "platform/text/json_write.hpp"
#include "platform/text/replace_all.hpp"

namespace lumenfold::gtk {
namespace {

// A null `world` puts the script in the page's default world, where page scripts can see it; any
// other value isolates it in that named world.
void add_script(WebKitUserContentManager* manager, const std::string& source, const char* world) {
    WebKitUserScript* script =
        world == nullptr
            ? webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
            : webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // Once added, the content manager holds its own reference, so this only drops the local one.
    webkit_user_script_unref(script);
}

} // namespace

std::string relay_with_key(std::string_view relay, std::string_view invoke_key, std::string_view placeholder) {
    // Every occurrence of the placeholder is replaced by the key as a JSON string literal, so the
    // relay reads it as a quoted, escaped script string.
    return text::replace_all(relay, placeholder, text::json_string(invoke_key));
}

std::string invoke_key_placeholder(const shell::ShellNames& names) { return shell::page_global(names, "INVOKE_KEY"); }

GObjectPtr<WebKitUserContentManager> build_content_manager(const std::vector<std::string>& page_api_scripts,
                                                           const std::string& relay, const std::string& world,
                                                           const std::vector<std::string>& init_scripts) {
    auto manager = adopt(webkit_user_content_manager_new());
    for (const auto& script : page_api_scripts) add_script(manager.get(), script, nullptr);
    add_script(manager.get(), relay, world.c_str());
    for (const auto& script : init_scripts) add_script(manager.get(), script, nullptr);
    // The handler and the world share one name, so only scripts in the relay's world reach the
    // handler; the page API and init scripts in the default world do not.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), world.c_str(), world.c_str());
    return manager;
}

} // namespace lumenfold::gtk
