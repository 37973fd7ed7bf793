#include "platform/shell/app_impl.hpp"

#include "platform/os/fatal.hpp"

#include <atomic>

namespace lumenfold::shell {

int App::run(RunEventHandler handler) {
    m_impl->run_handler = std::move(handler);
    const int code = m_impl->backend.run([this] {
        if (m_impl->setup_hook) {
            if (auto set_up = m_impl->setup_hook(*this); !set_up) {
                const std::string message = "Failed to setup app: " + set_up.error();
                log(Level::Error, m_impl->log_target(), message);
                m_impl->fatal(message);
                // A fatal stop that returned (tests observe it) still ends the main loop.
                m_impl->backend.quit(os::FATAL_EXIT_CODE);
                return;
            }
        }
        RunEvent ready{RunEvent::Kind::Ready, std::nullopt, {}};
        if (m_impl->run_handler) m_impl->run_handler(*this, ready);
    });
    RunEvent exit_event{RunEvent::Kind::Exit, code, {}};
    if (m_impl->run_handler) m_impl->run_handler(*this, exit_event);
    return code;
}

void App::exit(int code) {
    auto deliver = [this, code] {
        // An exit with a code cannot be kept from happening: prevent_exit does nothing here.
        RunEvent event{RunEvent::Kind::ExitRequested, code, [] {}};
        if (m_impl->run_handler) m_impl->run_handler(*this, event);
        m_impl->backend.quit(code);
    };
    if (m_impl->backend.on_main_thread()) {
        deliver();
    } else {
        m_impl->backend.post(std::move(deliver));
    }
}

void App::request_exit() {
    auto deliver = [this] {
        // Shared, so a handler that keeps prevent_exit beyond the event cannot reach a dead flag.
        auto prevented = std::make_shared<std::atomic<bool>>(false);
        RunEvent event{RunEvent::Kind::ExitRequested, std::nullopt, [prevented] { prevented->store(true); }};
        if (m_impl->run_handler) m_impl->run_handler(*this, event);
        if (!prevented->load()) m_impl->backend.quit(0);
    };
    if (m_impl->backend.on_main_thread()) {
        deliver();
    } else {
        m_impl->backend.post(std::move(deliver));
    }
}

void App::session_end() {
    RunEvent event{RunEvent::Kind::SessionEnd, std::nullopt, {}};
    if (m_impl->run_handler) m_impl->run_handler(*this, event);
    else exit(0);
}

void App::display_lost(const std::string& name) {
    log(Level::Error, m_impl->log_target(), "[app] lost the connection to the display " + name);
    RunEvent event{RunEvent::Kind::Exit, 1, {}};
    if (m_impl->run_handler) m_impl->run_handler(*this, event);
}

} // namespace lumenfold::shell
