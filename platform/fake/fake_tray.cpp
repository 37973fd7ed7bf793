#include "platform/fake/fake_tray.hpp"

namespace lumenfold::fake {

Status FakeCheckItem::set_checked(bool checked) {
    std::lock_guard lock(m_mutex);
    if (m_failure) return fail(*m_failure);
    m_checked = checked;
    return {};
}

Result<bool> FakeCheckItem::is_checked() {
    std::lock_guard lock(m_mutex);
    if (m_failure) return fail(*m_failure);
    return m_checked;
}

void FakeCheckItem::set_failure(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

bool FakeCheckItem::checked() const {
    std::lock_guard lock(m_mutex);
    return m_checked;
}

FakeTrayState::FakeTrayState(shell::TraySpec layout) : m_spec(std::move(layout)) {
    m_tooltips.push_back(m_spec.tooltip);
    for (const auto& item : m_spec.menu)
        if (item.kind == shell::MenuItemSpec::Kind::Check)
            m_checks.emplace(item.id, std::make_shared<FakeCheckItem>(item.checked));
}

std::string FakeTrayState::tooltip() const {
    std::lock_guard lock(m_mutex);
    return m_tooltips.back();
}

std::vector<std::string> FakeTrayState::tooltips() const {
    std::lock_guard lock(m_mutex);
    return m_tooltips;
}

std::shared_ptr<FakeCheckItem> FakeTrayState::check_item(const std::string& id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_checks.find(id);
    return it == m_checks.end() ? nullptr : it->second;
}

bool FakeTrayState::removed() const {
    std::lock_guard lock(m_mutex);
    return m_removed;
}

void FakeTrayState::click_item(const std::string& id) {
    if (removed()) return;
    if (auto check = check_item(id)) (void)check->set_checked(!check->checked());
    if (m_spec.on_menu) m_spec.on_menu(id);
}

void FakeTrayState::click_icon(shell::TrayIconEvent event) {
    if (removed()) return;
    if (m_spec.on_icon) m_spec.on_icon(event);
}

void FakeTrayState::set_tooltip_failure(std::optional<std::string> text) {
    std::lock_guard lock(m_mutex);
    m_tooltip_failure = std::move(text);
}

FakeTray::~FakeTray() {
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_removed = true;
}

Status FakeTray::set_tooltip(const std::string& text) {
    std::lock_guard lock(m_state->m_mutex);
    if (m_state->m_tooltip_failure) return fail(*m_state->m_tooltip_failure);
    m_state->m_tooltips.push_back(text);
    return {};
}

Result<std::string> FakeTray::tooltip() {
    std::lock_guard lock(m_state->m_mutex);
    if (m_state->m_tooltip_failure) return fail(*m_state->m_tooltip_failure);
    return m_state->m_tooltips.back();
}

std::shared_ptr<shell::CheckItem> FakeTray::check_item(const std::string& id) { return m_state->check_item(id); }

} // namespace lumenfold::fake
