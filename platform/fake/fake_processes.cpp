#include "platform/fake/fake_processes.hpp"

#include <algorithm>
#include <cstring>

namespace lumenfold::fake {

namespace {

class FakePipe final : public os::OutputPipe {
public:
    explicit FakePipe(std::string bytes) : m_bytes(std::move(bytes)) {}

    Result<std::size_t> read(std::span<char> into) override {
        std::lock_guard lock(m_mutex);
        if (m_stopped) return 0;
        const std::size_t n = std::min(into.size(), m_bytes.size() - m_at);
        std::memcpy(into.data(), m_bytes.data() + m_at, n);
        m_at += n;
        return n;
    }

    void stop() override {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }

private:
    std::mutex m_mutex;
    std::string m_bytes;
    std::size_t m_at = 0;
    bool m_stopped = false;
};

} // namespace

class FakeShell final : public os::ShellProcess {
public:
    FakeShell(FakeProcesses& owner, ShellScript script)
        : m_owner(owner), m_script(std::move(script)), m_out(m_script.out), m_err(m_script.err) {}

    os::OutputPipe& stdout_pipe() override { return m_out; }
    os::OutputPipe& stderr_pipe() override { return m_err; }

    Result<std::optional<std::int32_t>> wait_for(std::chrono::milliseconds timeout) override {
        std::function<void(std::chrono::milliseconds)> observer;
        {
            std::lock_guard lock(m_owner.m_mutex);
            m_owner.m_waits.push_back(timeout);
            observer = m_owner.m_on_wait;
        }
        if (m_script.wait_failure) return fail(*m_script.wait_failure);
        if (m_script.exit_code && m_waits >= m_script.waits_before_end) return m_script.exit_code;
        ++m_waits;
        if (observer) observer(timeout);
        return std::optional<std::int32_t>{};
    }

    void terminate() override {
        std::lock_guard lock(m_owner.m_mutex);
        ++m_owner.m_terminations;
    }

private:
    FakeProcesses& m_owner;
    ShellScript m_script;
    FakePipe m_out, m_err;
    std::size_t m_waits = 0;
};

Result<std::unique_ptr<os::ShellProcess>> FakeProcesses::start_shell(std::string_view command,
                                                                     const std::optional<std::filesystem::path>& cwd) {
    std::lock_guard lock(m_mutex);
    m_starts.push_back({std::string(command), cwd});
    if (m_start_failure) return fail(*m_start_failure);
    return std::make_unique<FakeShell>(*this, m_script);
}

void FakeProcesses::set_script(ShellScript script) {
    std::lock_guard lock(m_mutex);
    m_script = std::move(script);
}

void FakeProcesses::set_start_failure(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_start_failure = std::move(text);
}

void FakeProcesses::on_wait(std::function<void(std::chrono::milliseconds)> observer) {
    std::lock_guard lock(m_mutex);
    m_on_wait = std::move(observer);
}

std::vector<ShellStart> FakeProcesses::starts() const {
    std::lock_guard lock(m_mutex);
    return m_starts;
}

std::vector<std::chrono::milliseconds> FakeProcesses::waits() const {
    std::lock_guard lock(m_mutex);
    return m_waits;
}

std::size_t FakeProcesses::terminations() const {
    std::lock_guard lock(m_mutex);
    return m_terminations;
}

} // namespace lumenfold::fake
