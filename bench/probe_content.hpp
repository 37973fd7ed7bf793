#pragma once

// What the web-view probes share: a content manager with the page's script in the page's world
// and the relay's in its own, a "lumenfold" handler that replies, in the relay's world, and a
// "probe" handler that takes the page's results. The caller connects the two signals.

#include <webkit2/webkit2.h>

namespace lumenfold::bench {

inline WebKitUserContentManager* probe_content_manager(const char* page, const char* relay, const char* world) {
    auto* manager = webkit_user_content_manager_new();
    auto add = [&](WebKitUserScript* script) {
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    };
    add(webkit_user_script_new(page, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                               nullptr, nullptr));
    add(webkit_user_script_new_for_world(relay, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr));
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "lumenfold", world);
    webkit_user_content_manager_register_script_message_handler(manager, "probe");
    return manager;
}

} // namespace lumenfold::bench
