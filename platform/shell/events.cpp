#include "platform/shell/app_impl.hpp"
#include "platform/shell/json_text.hpp"

#include <string>

namespace lumenfold::shell {

std::string dispatch_script(std::uint32_t handler, const std::string& event, std::uint32_t id, const Json& payload) {
    const Json message{{"event", event}, {"id", id}, {"payload", payload}};
    return "window.__LUMENFOLD__ && window.__LUMENFOLD__.__dispatch(" + std::to_string(handler) + ", " +
           dump_for_page(message) + ")";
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
        auto evaluated = window->eval(dispatch_script(listener.handler, event, listener.id, payload));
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

void App::page_load_started(const std::string& label) {
    // The new page starts with no callbacks, so the old page's listeners can never be reached.
    std::lock_guard lock(m_impl->events_mutex);
    std::erase_if(m_impl->page_listeners, [&](const PageListener& l) { return l.window == label; });
}

} // namespace lumenfold::shell
