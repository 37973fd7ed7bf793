#include "platform/fake/fake_processes.hpp"

#include <algorithm>
#include <cstring>

namespace lumenfold::fake {

namespace {

constexpr std::int32_t KILLED = 128 + 9; // as a shell reports SIGKILL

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

class FakeChild final : public os::ChildProcess {
public:
    FakeChild(FakeProcesses& owner, ChildScript script) : m_owner(owner), m_script(std::move(script)) {}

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

    Result<std::int32_t> wait() override {
        if (m_script.wait_failure) return fail(*m_script.wait_failure);
        return m_script.exit_code.value_or(KILLED);
    }

    void kill() override {
        std::lock_guard lock(m_owner.m_mutex);
        ++m_owner.m_kills;
    }

private:
    FakeProcesses& m_owner;
    ChildScript m_script;
    std::size_t m_waits = 0;
};

Result<os::StartedProcess> FakeProcesses::spawn(const os::Command& command) {
    std::lock_guard lock(m_mutex);
    m_starts.push_back(command);
    if (m_start_failure) return fail(*m_start_failure);
    os::StartedProcess started{std::make_unique<FakeChild>(*this, m_script), std::make_unique<FakePipe>(m_script.out),
                               nullptr};
    if (command.pipe_stderr) started.err = std::make_unique<FakePipe>(m_script.err);
    return started;
}

void FakeProcesses::set_script(ChildScript script) {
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

std::vector<os::Command> FakeProcesses::starts() const {
    std::lock_guard lock(m_mutex);
    return m_starts;
}

std::vector<std::chrono::milliseconds> FakeProcesses::waits() const {
    std::lock_guard lock(m_mutex);
    return m_waits;
}

std::size_t FakeProcesses::kills() const {
    std::lock_guard lock(m_mutex);
    return m_kills;
}

} // namespace lumenfold::fake
