#pragma once

// The in-memory backend of the shell for unit tests. Its main loop is a queue of tasks run on the
// thread that calls run() or run_until_idle(); everything it does is recorded for the test.

#include "platform/fake/fake_tray.hpp"
#include "platform/fake/fake_window.hpp"
#include "platform/shell/backend.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumenfold::fake {

// An answer read back from the text that the page would parse.
Result<shell::Json> read_answer(const Result<shell::Answer>& answer);

// The answer slot of one simulated page call.
class PendingAnswer {
public:
    // The answer once given; waits up to `limit` for an answer from another thread.
    std::optional<Result<shell::Json>> wait(std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::optional<Result<shell::Json>> answer() const;
    // How often respond was called (more than once is a fault of the shell).
    std::size_t answer_count() const;

private:
    friend class FakeBackend;
    void give(Result<shell::Json> result);
    mutable std::mutex m_mutex;
    std::condition_variable m_given;
    std::optional<Result<shell::Json>> m_answer;
    std::size_t m_count = 0;
};

struct FakeAutostartState {
    std::mutex mutex;
    bool enabled = false;
    std::optional<std::string> enable_failure, disable_failure, query_failure;
    std::vector<shell::AutostartSettings> made; // the settings of every make_autostart call
};

struct SingleInstanceClaim {
    std::string id;
    std::vector<std::string> args;
    std::string cwd;
};

class FakeBackend final : public shell::Backend {
public:
    FakeBackend();
    ~FakeBackend() override;

    // shell::Backend
    std::string_view platform() const override { return m_platform; }
    void install(shell::BackendHooks hooks) override;
    Result<bool> claim_single_instance(const std::string& id, const std::vector<std::string>& args,
                                       const std::string& cwd,
                                       std::function<void(std::vector<std::string>, std::string)> on_second) override;
    int run(std::function<void()> on_ready) override;
    void quit(int code) override;
    void post(std::function<void()> task) override;
    bool on_main_thread() const override;
    Result<std::shared_ptr<shell::Window>> create_window(const shell::WindowOptions& options) override;
    std::shared_ptr<shell::Window> window(const std::string& label) override;
    std::vector<std::shared_ptr<shell::Window>> windows() override;
    Result<std::unique_ptr<shell::Tray>> create_tray(shell::TraySpec layout) override;
    std::unique_ptr<shell::Autostart> make_autostart(const shell::AutostartSettings& settings) override;
    Status open_url(const std::string& url) override;
    Status open_path(const std::string& path) override;

    // The main loop, step by step: runs posted tasks (and those they post) on this thread until
    // none is left. Answers how many ran.
    std::size_t run_until_idle();
    bool quit_requested() const;
    std::optional<int> quit_code() const;
    // The platform this backend reports ("linux" unless set); set it before the application is built.
    void set_platform(std::string name) { m_platform = std::move(name); }
    // Makes the calling thread the main thread (the constructing thread is, at first).
    void become_main_thread();

    // What the shell installed.
    bool installed() const;
    const shell::BackendHooks& hooks() const { return m_hooks; }

    // A page in window `label` calls `command` with `args`, carrying this run's invoke key. An
    // empty `url` means the window's current address. Runs the main loop until idle and answers
    // what the page got so far (none: no answer yet, or never).
    std::optional<Result<shell::Json>> invoke(const std::string& label, const std::string& url,
                                              const std::string& command, shell::Json args = shell::Json::object());
    // The same with an explicit key, answering the slot to wait on (answers from task threads).
    std::shared_ptr<PendingAnswer> invoke_async(const std::string& label, const std::string& url,
                                                const std::string& command, shell::Json args,
                                                std::optional<std::string> key = std::nullopt);

    // Windows, including destroyed ones' records, by label; null when none was ever made.
    std::shared_ptr<FakeWindow> fake_window(const std::string& label);
    void fail_create_window(std::optional<std::string> text);

    // Trays: the state of the last one made, or null.
    std::shared_ptr<FakeTrayState> tray() const;
    void fail_create_tray(std::optional<std::string> text);
    std::size_t trays_made() const;

    // Start at login.
    FakeAutostartState& autostart_state() { return *m_autostart; }

    // Opener: every URL handed over, and failures by exact URL or by scheme ("mailto").
    std::vector<std::string> opened() const;
    void fail_open_url(std::string url, std::string text);
    void fail_open_scheme(std::string scheme, std::string text);
    // Every path handed over, and failures by exact path.
    std::vector<std::string> opened_paths() const;
    void fail_open_path(std::string path, std::string text);

    // Single instance: whether this process gets the slot (else the start is handed over),
    // a failure of the claim, the claims made, and a later start of the program.
    void set_single_instance_first(bool first);
    void fail_single_instance(std::optional<std::string> text);
    std::vector<SingleInstanceClaim> claims() const;
    // A second start of the program hands over its arguments: posted to the main loop.
    bool second_start(std::vector<std::string> args, std::string cwd);

private:
    friend class FakeWindow;
    void window_destroyed(const std::string& label); // called without any window lock held
    void page_replaced(const std::string& label);
    std::shared_ptr<PendingAnswer> dispatch(const std::string& label, const std::string& url,
                                            const std::string& command, shell::Json args, const std::string& key);

    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_tasks;
    bool m_quit = false;
    std::optional<int> m_quit_code;
    std::thread::id m_main_thread;
    std::string m_platform = "linux";

    shell::BackendHooks m_hooks;
    bool m_installed = false;

    std::map<std::string, std::shared_ptr<FakeWindow>> m_windows; // live windows
    std::map<std::string, std::shared_ptr<FakeWindow>> m_all_windows;
    std::optional<std::string> m_window_failure;

    std::shared_ptr<FakeTrayState> m_tray;
    std::size_t m_trays_made = 0;
    std::optional<std::string> m_tray_failure;

    std::shared_ptr<FakeAutostartState> m_autostart = std::make_shared<FakeAutostartState>();

    std::vector<std::string> m_opened;
    std::map<std::string, std::string> m_url_failures;
    std::map<std::string, std::string> m_scheme_failures;
    std::vector<std::string> m_opened_paths;
    std::map<std::string, std::string> m_path_failures;

    bool m_single_first = true;
    std::optional<std::string> m_single_failure;
    std::vector<SingleInstanceClaim> m_claims;
    std::function<void(std::vector<std::string>, std::string)> m_on_second;
};

} // namespace lumenfold::fake
