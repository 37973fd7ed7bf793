#include "platform/fake/fake_toasts.hpp"

namespace lumenfold::fake {

void FakeToasts::show(const os::Toast& toast, std::function<void()> on_click, std::function<void(Status)> done) {
    Status shown;
    {
        std::lock_guard lock(m_mutex);
        if (m_failure) {
            shown = fail(*m_failure);
        } else {
            m_shown.push_back(toast);
            m_clicks.push_back(std::move(on_click));
        }
        if (m_holding) {
            m_held.push_back(std::move(done));
            return;
        }
    }
    done(shown);
}

void FakeToasts::hold_answers(bool hold) {
    std::lock_guard lock(m_mutex);
    m_holding = hold;
}

std::size_t FakeToasts::held() const {
    std::lock_guard lock(m_mutex);
    return m_held.size();
}

bool FakeToasts::answer(Status outcome) {
    std::function<void(Status)> done;
    {
        std::lock_guard lock(m_mutex);
        if (m_held.empty()) return false;
        done = std::move(m_held.front());
        m_held.pop_front();
    }
    done(std::move(outcome));
    return true;
}

void FakeToasts::set_failure(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

std::vector<os::Toast> FakeToasts::shown() const {
    std::lock_guard lock(m_mutex);
    return m_shown;
}

bool FakeToasts::click(std::size_t index) {
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        if (index >= m_clicks.size() || !m_clicks[index]) return false;
        handler = m_clicks[index];
    }
    handler();
    return true;
}

void FakeToasts::close(std::size_t index) {
    std::lock_guard lock(m_mutex);
    if (index < m_clicks.size()) m_clicks[index] = nullptr;
}

std::size_t FakeToasts::open_count() const {
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (const auto& click : m_clicks) n += click ? 1 : 0;
    return n;
}

} // namespace lumenfold::fake
