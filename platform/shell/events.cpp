#include "platform/shell/app_impl.hpp"
#include "platform/text/json_write.hpp"

#include <string>

namespace lumenfold::shell {

std::string event_message(const std::string& event, std::uint32_t id, const Json& payload) {
    return text::compact_json(Json{{"event", event}, {"id", id}, {"payload", payload}});
}

Status App::emit_to_all(const std::string& event, const Json& payload) {
    std::vector<std::shared_ptr<const std::function<void(const Json&)>>> in_process;
    std::vector<PageListener> pages;
    {
        std::lock_guard lock(m_impl->events_mutex);
        for (const auto& listener : m_impl->process_listeners)
            if (listener.event == event) in_process.push_back(listener.handler);
        for (const auto& listener : m_impl->page_listeners)
            if (listener.event == event) pages.push_back(listener);
    }
    // No lock is held from here on: listeners and windows may call back into the handle.
    for (const auto& handler : in_process)
        if (*handler) (*handler)(payload);
    Status result;
    for (const auto& listener : pages) {
        auto window = m_impl->backend.window(listener.window);
        if (!window) continue;
        auto evaluated =
            window->deliver_event(listener.document, listener.handler, event_message(event, listener.id, payload));
        // Every page still gets the event; the first failure is the answer.
        if (!evaluated && result) result = evaluated;
    }
    return result;
}

std::uint64_t App::listen(const std::string& event, std::function<void(const Json&)> handler) {
    std::lock_guard lock(m_impl->events_mutex);
    const auto id = m_impl->next_listener_id++;
    m_impl->process_listeners.push_back(
        {id, event, std::make_shared<const std::function<void(const Json&)>>(std::move(handler))});
    return id;
}

void App::unlisten(std::uint64_t id) {
    std::lock_guard lock(m_impl->events_mutex);
    std::erase_if(m_impl->process_listeners, [id](const ProcessListener& l) { return l.id == id; });
}

void App::page_replaced(const std::string& label) {
    // The old document's listeners end with it. A listen that it made while it was being replaced
    // may still arrive afterwards; it is kept under the old document's name, which the new
    // document's page never answers to, and ends at the next replacement.
    std::lock_guard lock(m_impl->events_mutex);
    std::erase_if(m_impl->page_listeners, [&](const PageListener& l) { return l.window == label; });
}

} // namespace lumenfold::shell
