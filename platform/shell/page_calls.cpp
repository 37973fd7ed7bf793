#include "platform/shell/app_impl.hpp"
#include "platform/shell/args.hpp"

namespace lumenfold::shell {
namespace {

constexpr std::string_view LISTEN = "plugin:event|listen";
constexpr std::string_view UNLISTEN = "plugin:event|unlisten";

void answer(PageCall& call, Result<Answer> result) {
    if (call.respond) call.respond(std::move(result));
}

} // namespace

void App::handle_page_call(PageCall call) {
    auto& impl = *m_impl;
    // A call without this run's key did not come through our relay: it gets no answer at all.
    if (impl.invoke_key.empty() || call.invoke_key != impl.invoke_key) return;
    // Ours, so it is answered, even when there was nothing in it to run.
    if (call.unreadable) return answer(call, fail(*call.unreadable));

    const acl::CallContext context{call.command, call.window_label, call.webview_label,
                                   is_own_origin(call.url, impl.context.names.scheme), call.url};
    if (!impl.authority.admits(context)) return answer(call, fail(acl::refusal_text(call.command)));

    if (call.command == LISTEN) {
        auto event = arg_text(call, "event");
        if (!event) return answer(call, fail(event.error()));
        auto handler = arg_u32(call, "handler");
        if (!handler) return answer(call, fail(handler.error()));
        std::uint32_t id = 0;
        {
            std::lock_guard lock(impl.events_mutex);
            id = impl.next_event_id++;
            impl.page_listeners.push_back({call.window_label, call.document, *event, id, *handler});
        }
        return answer(call, Json(id));
    }
    if (call.command == UNLISTEN) {
        auto event = arg_text(call, "event");
        if (!event) return answer(call, fail(event.error()));
        auto id = arg_u32(call, "eventId");
        if (!id) return answer(call, fail(id.error()));
        {
            // A page removes only its own window's listeners.
            std::lock_guard lock(impl.events_mutex);
            std::erase_if(impl.page_listeners, [&](const PageListener& l) {
                return l.id == *id && l.event == *event && l.window == call.window_label;
            });
        }
        return answer(call, Json(nullptr));
    }

    const std::string command = call.command;
    if (impl.command_handler && impl.command_handler(*this, call)) return;
    // The handler did not take the call, so it is still ours to answer.
    answer(call, fail("Command " + command + " not found"));
}

} // namespace lumenfold::shell
