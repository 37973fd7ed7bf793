#include "platform/fake/fake_backend.hpp"

namespace lumenfold::fake {

Result<shell::Json> read_answer(const Result<shell::Answer>& answer) {
    if (!answer) return fail(answer.error());
    return shell::Json::parse(answer->json_text());
}

std::optional<Result<shell::Json>> PendingAnswer::wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    m_given.wait_for(lock, limit, [this] { return m_answer.has_value(); });
    return m_answer;
}

std::optional<Result<shell::Json>> PendingAnswer::answer() const {
    std::lock_guard lock(m_mutex);
    return m_answer;
}

std::size_t PendingAnswer::answer_count() const {
    std::lock_guard lock(m_mutex);
    return m_count;
}

void PendingAnswer::give(Result<shell::Json> result) {
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
        if (!m_answer) m_answer = std::move(result);
    }
    m_given.notify_all();
}

FakeBackend::FakeBackend() : m_main_thread(std::this_thread::get_id()) {}

FakeBackend::~FakeBackend() = default;

void FakeBackend::install(shell::BackendHooks hooks) {
    m_hooks = std::move(hooks);
    m_installed = true;
}

Result<bool> FakeBackend::claim_single_instance(const std::string& id, const std::vector<std::string>& args,
                                                const std::string& cwd,
                                                std::function<void(std::vector<std::string>, std::string)> on_second) {
    std::lock_guard lock(m_mutex);
    m_claims.push_back({id, args, cwd});
    if (m_single_failure) return fail(*m_single_failure);
    if (!m_single_first) return false;
    m_on_second = std::move(on_second);
    return true;
}

int FakeBackend::run(std::function<void()> on_ready) {
    become_main_thread();
    {
        std::lock_guard lock(m_mutex);
        m_quit = false;
        m_quit_code.reset();
        if (on_ready) m_tasks.push_front(std::move(on_ready));
    }
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_posted.wait(lock, [this] { return m_quit || !m_tasks.empty(); });
            if (m_quit) return m_quit_code.value_or(0);
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

void FakeBackend::quit(int code) {
    // Notified under the lock: the loop may end and the backend go as soon as it sees the flag.
    std::lock_guard lock(m_mutex);
    m_quit = true;
    m_quit_code = code;
    m_posted.notify_all();
}

void FakeBackend::post(std::function<void()> task) {
    if (!task) return;
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
    m_posted.notify_all();
}

bool FakeBackend::on_main_thread() const {
    std::lock_guard lock(m_mutex);
    return std::this_thread::get_id() == m_main_thread;
}

void FakeBackend::become_main_thread() {
    std::lock_guard lock(m_mutex);
    m_main_thread = std::this_thread::get_id();
}

std::size_t FakeBackend::run_until_idle() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty()) return ran;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        ++ran;
    }
}

bool FakeBackend::quit_requested() const {
    std::lock_guard lock(m_mutex);
    return m_quit;
}

std::optional<int> FakeBackend::quit_code() const {
    std::lock_guard lock(m_mutex);
    return m_quit_code;
}

bool FakeBackend::installed() const { return m_installed; }

Result<std::shared_ptr<shell::Window>> FakeBackend::create_window(const shell::WindowOptions& options) {
    std::shared_ptr<FakeWindow> window;
    {
        std::lock_guard lock(m_mutex);
        if (m_window_failure) return fail(*m_window_failure);
        if (m_windows.contains(options.label))
            return fail("a window with label `" + options.label + "` already exists");
        window = std::make_shared<FakeWindow>(*this, options);
        m_windows[options.label] = window;
        m_all_windows[options.label] = window;
    }
    // The first page begins to load as the window is made.
    page_replaced(options.label);
    return std::shared_ptr<shell::Window>(window);
}

std::shared_ptr<shell::Window> FakeBackend::window(const std::string& label) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<shell::Window>> FakeBackend::windows() {
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<shell::Window>> all;
    for (const auto& [label, window] : m_windows) all.push_back(window);
    return all;
}

std::shared_ptr<FakeWindow> FakeBackend::fake_window(const std::string& label) {
    std::lock_guard lock(m_mutex);
    auto it = m_all_windows.find(label);
    return it == m_all_windows.end() ? nullptr : it->second;
}

void FakeBackend::fail_create_window(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_window_failure = std::move(text);
}

void FakeBackend::window_destroyed(const std::string& label) {
    bool last = false;
    {
        std::lock_guard lock(m_mutex);
        m_windows.erase(label);
        last = m_windows.empty();
    }
    if (last && m_hooks.on_last_window_closed) m_hooks.on_last_window_closed();
}

void FakeBackend::page_replaced(const std::string& label) {
    // As on the real main loop, the load is reported after the request that caused it returns.
    post([this, label] {
        if (m_hooks.on_page_replaced) m_hooks.on_page_replaced(label);
    });
}

Result<std::unique_ptr<shell::Tray>> FakeBackend::create_tray(shell::TraySpec layout) {
    std::lock_guard lock(m_mutex);
    if (m_tray_failure) return fail(*m_tray_failure);
    m_tray = std::make_shared<FakeTrayState>(std::move(layout));
    ++m_trays_made;
    return std::unique_ptr<shell::Tray>(std::make_unique<FakeTray>(m_tray));
}

std::shared_ptr<FakeTrayState> FakeBackend::tray() const {
    std::lock_guard lock(m_mutex);
    return m_tray;
}

void FakeBackend::fail_create_tray(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_tray_failure = std::move(text);
}

std::size_t FakeBackend::trays_made() const {
    std::lock_guard lock(m_mutex);
    return m_trays_made;
}

namespace {

class FakeAutostart final : public shell::Autostart {
public:
    explicit FakeAutostart(std::shared_ptr<FakeAutostartState> state) : m_state(std::move(state)) {}
    Result<bool> is_enabled() override {
        std::lock_guard lock(m_state->mutex);
        if (m_state->query_failure) return fail(*m_state->query_failure);
        return m_state->enabled;
    }
    Status enable() override {
        std::lock_guard lock(m_state->mutex);
        if (m_state->enable_failure) return fail(*m_state->enable_failure);
        m_state->enabled = true;
        return {};
    }
    Status disable() override {
        std::lock_guard lock(m_state->mutex);
        if (m_state->disable_failure) return fail(*m_state->disable_failure);
        m_state->enabled = false;
        return {};
    }

private:
    std::shared_ptr<FakeAutostartState> m_state;
};

} // namespace

std::unique_ptr<shell::Autostart> FakeBackend::make_autostart(const shell::AutostartSettings& settings) {
    {
        std::lock_guard lock(m_autostart->mutex);
        m_autostart->made.push_back(settings);
    }
    return std::make_unique<FakeAutostart>(m_autostart);
}

Status FakeBackend::open_url(const std::string& url) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_url_failures.find(url); it != m_url_failures.end()) return fail(it->second);
    const auto colon = url.find(':');
    if (colon != std::string::npos) {
        if (auto it = m_scheme_failures.find(url.substr(0, colon)); it != m_scheme_failures.end())
            return fail(it->second);
    }
    m_opened.push_back(url);
    return {};
}

std::vector<std::string> FakeBackend::opened() const {
    std::lock_guard lock(m_mutex);
    return m_opened;
}

void FakeBackend::fail_open_url(std::string url, std::string text) {
    std::lock_guard lock(m_mutex);
    m_url_failures[std::move(url)] = std::move(text);
}

void FakeBackend::fail_open_scheme(std::string scheme, std::string text) {
    std::lock_guard lock(m_mutex);
    m_scheme_failures[std::move(scheme)] = std::move(text);
}

Status FakeBackend::open_path(const std::string& path) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_path_failures.find(path); it != m_path_failures.end()) return fail(it->second);
    m_opened_paths.push_back(path);
    return {};
}

std::vector<std::string> FakeBackend::opened_paths() const {
    std::lock_guard lock(m_mutex);
    return m_opened_paths;
}

void FakeBackend::fail_open_path(std::string path, std::string text) {
    std::lock_guard lock(m_mutex);
    m_path_failures[std::move(path)] = std::move(text);
}

void FakeBackend::set_single_instance_first(bool first) {
    std::lock_guard lock(m_mutex);
    m_single_first = first;
}

void FakeBackend::fail_single_instance(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_single_failure = std::move(text);
}

std::vector<SingleInstanceClaim> FakeBackend::claims() const {
    std::lock_guard lock(m_mutex);
    return m_claims;
}

bool FakeBackend::second_start(std::vector<std::string> args, std::string cwd) {
    std::function<void(std::vector<std::string>, std::string)> on_second;
    {
        std::lock_guard lock(m_mutex);
        on_second = m_on_second;
    }
    if (!on_second) return false;
    post([on_second, args = std::move(args), cwd = std::move(cwd)] { on_second(args, cwd); });
    return true;
}

std::shared_ptr<PendingAnswer> FakeBackend::invoke_async(const std::string& label, const std::string& url,
                                                         const std::string& command, shell::Json args,
                                                         std::optional<std::string> key) {
    return dispatch(label, url, command, std::move(args), key ? *key : m_hooks.invoke_key);
}

std::shared_ptr<PendingAnswer> FakeBackend::dispatch(const std::string& label, const std::string& url,
                                                     const std::string& command, shell::Json args,
                                                     const std::string& key) {
    auto pending = std::make_shared<PendingAnswer>();
    shell::PageCall call;
    call.command = command;
    call.payload = std::move(args);
    call.window_label = label;
    call.webview_label = label;
    call.url = url;
    if (call.url.empty()) {
        if (auto window = fake_window(label)) call.url = window->current_url();
    }
    call.invoke_key = key;
    call.respond = [pending](Result<shell::Answer> result) { pending->give(read_answer(result)); };
    if (m_hooks.on_page_call) m_hooks.on_page_call(std::move(call));
    run_until_idle();
    return pending;
}

std::optional<Result<shell::Json>> FakeBackend::invoke(const std::string& label, const std::string& url,
                                                       const std::string& command, shell::Json args) {
    return dispatch(label, url, command, std::move(args), m_hooks.invoke_key)->answer();
}

} // namespace lumenfold::fake
