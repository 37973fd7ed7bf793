/*
 * Implements the App handle's accessors and services on top of its Impl. Each forwards to the
 * backend, the OS facilities, the context or the logger, and answers a failure or does nothing
 * when that facility is absent. The Impl's self cell is a shared pointer to the App that callbacks
 * hold weakly. The App constructor fills it, and the destructor drops it after ending the runtime.
 */
#include "platform/shell/app_impl.hpp"

#include "platform/os/fatal.hpp"

namespace lumenfold::shell {

// authority is built from the member context's registry after context has been moved in, so
// context must be initialised first. self starts as a null App pointer until App's constructor
// fills it.
App::Impl::Impl(Backend& backend_, os::Os os_, AppContext context_)
    : backend(backend_), os(os_), context(std::move(context_)), authority(std::move(context.registry)),
      fatal(os::fatal_stop), self(std::make_shared<App*>(nullptr)), runtime(std::make_unique<Runtime>()) {}

// Until this runs, the self cell holds null, and callbacks that lock it skip their work.
App::App(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) { *m_impl->self = this; }

App::~App() {
    // Tasks may still reach the handle and its managed state: end them before anything goes.
    m_impl->runtime.reset();
    // Releasing the Impl's reference to the self cell means the weak copies held by the hooks and
    // the second-instance callback stop locking once no call holds them, so later calls skip the
    // App.
    m_impl->self.reset();
}

Backend& App::backend() { return m_impl->backend; }
const os::Os& App::os() const { return m_impl->os; }
Runtime& App::runtime() { return *m_impl->runtime; }
acl::Authority& App::authority() { return m_impl->authority; }
const AppContext& App::context() const { return m_impl->context; }

void App::set_fatal_handler(std::function<void(const std::string&)> handler) {
    // An empty handler brings back os::fatal_stop, so fatal never holds an empty function.
    m_impl->fatal = handler ? std::move(handler) : std::function<void(const std::string&)>(os::fatal_stop);
}

// Until a logger is installed, logging reports as disabled and log() drops the message.
bool App::log_enabled(Level level) const { return m_impl->logger && m_impl->logger->enabled(level); }

void App::log(Level level, std::string_view target, std::string_view message) {
    if (m_impl->logger) m_impl->logger->log(level, target, message);
}

Result<std::filesystem::path> App::app_data_dir() {
    // Fails without a folders facility. Otherwise the config identifier is appended to the system
    // folder.
    if (!m_impl->os.folders) return fail("unknown path");
    return LF_TRY(m_impl->os.folders->roaming_app_data()) / m_impl->context.config.identifier;
}

Result<std::filesystem::path> App::app_local_data_dir() {
    if (!m_impl->os.folders) return fail("unknown path");
    return LF_TRY(m_impl->os.folders->local_app_data()) / m_impl->context.config.identifier;
}

// Fails with the local data folder's own message whenever that folder cannot be found.
Result<std::filesystem::path> App::app_log_dir() { return LF_TRY(app_local_data_dir()) / "logs"; }

Result<std::shared_ptr<Window>> App::create_window(const WindowOptions& options) {
    return m_impl->backend.create_window(options);
}

std::shared_ptr<Window> App::window(const std::string& label) { return m_impl->backend.window(label); }

void App::run_on_main(std::function<void()> task) {
    // An empty task is dropped instead of being handed to the backend.
    if (task) m_impl->backend.run_on_main(std::move(task));
}

Autostart* App::autostart() { return m_impl->autostart.get(); }

Status App::open_url(const std::string& url) {
    // The opener feature only sets this flag. Without it, both open calls fail before reaching the
    // backend.
    if (!m_impl->opener) return fail("the opener feature is not set up");
    return m_impl->backend.open_url(url);
}

Status App::open_path(const std::string& path) {
    if (!m_impl->opener) return fail("the opener feature is not set up");
    return m_impl->backend.open_path(path);
}

std::vector<std::string> App::args() const {
    // Without an environment facility the command line is empty. Otherwise its arguments are
    // copied into strings.
    if (!m_impl->os.env) return {};
    auto args = m_impl->os.env->args();
    return {args.begin(), args.end()};
}

} // namespace lumenfold::shell
