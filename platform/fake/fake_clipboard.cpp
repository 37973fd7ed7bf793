#include "platform/fake/fake_clipboard.hpp"

namespace lumenfold::fake {

struct FakeClipboard::State {
    mutable std::mutex mutex;
    std::optional<std::string> text;
    std::optional<std::string> read_failure, write_failure;
    int held_opens = 0;
    int attempts = 0;
    bool open = false;
};

namespace {

class FakeOpenClipboard final : public os::OpenClipboard {
public:
    explicit FakeOpenClipboard(std::shared_ptr<FakeClipboard::State> state) : m_state(std::move(state)) {}
    ~FakeOpenClipboard() override {
        std::lock_guard lock(m_state->mutex);
        m_state->open = false;
    }

    Result<std::string> read_text() override {
        std::lock_guard lock(m_state->mutex);
        if (m_state->read_failure) return fail(*m_state->read_failure);
        if (!m_state->text) return fail(std::string(os::clipboard_errors::not_available));
        return *m_state->text;
    }

    Status write_text(std::string_view text) override {
        std::lock_guard lock(m_state->mutex);
        if (m_state->write_failure) return fail(*m_state->write_failure);
        m_state->text = std::string(text);
        return {};
    }

private:
    std::shared_ptr<FakeClipboard::State> m_state;
};

} // namespace

FakeClipboard::FakeClipboard() : m_state(std::make_shared<State>()) {}

Result<std::unique_ptr<os::OpenClipboard>> FakeClipboard::open() {
    std::lock_guard lock(m_state->mutex);
    ++m_state->attempts;
    if (m_state->held_opens > 0 || m_state->open) {
        if (m_state->held_opens > 0) --m_state->held_opens;
        return fail(std::string(os::clipboard_errors::held));
    }
    m_state->open = true;
    return std::unique_ptr<os::OpenClipboard>(std::make_unique<FakeOpenClipboard>(m_state));
}

void FakeClipboard::set_text(std::optional<std::string> text) {
    std::lock_guard lock(m_state->mutex);
    m_state->text = std::move(text);
}

std::optional<std::string> FakeClipboard::text() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->text;
}

void FakeClipboard::hold_for(int count) {
    std::lock_guard lock(m_state->mutex);
    m_state->held_opens = count;
}

void FakeClipboard::fail_reads(std::optional<std::string> text) {
    std::lock_guard lock(m_state->mutex);
    m_state->read_failure = std::move(text);
}

void FakeClipboard::fail_writes(std::optional<std::string> text) {
    std::lock_guard lock(m_state->mutex);
    m_state->write_failure = std::move(text);
}

int FakeClipboard::open_attempts() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->attempts;
}

bool FakeClipboard::is_open() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->open;
}

} // namespace lumenfold::fake
