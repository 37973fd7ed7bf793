#pragma once

// The fake backend's tray icon: it records its tooltip and check items and lets a test click.

#include "platform/shell/tray.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumenfold::fake {

class FakeCheckItem final : public shell::CheckItem {
public:
    explicit FakeCheckItem(bool checked) : m_checked(checked) {}
    Status set_checked(bool checked) override;
    Result<bool> is_checked() override;
    void set_failure(std::optional<std::string> text);
    bool checked() const;

private:
    mutable std::mutex m_mutex;
    bool m_checked;
    std::optional<std::string> m_failure;
};

// What a test sees of one tray icon; it outlives the Tray handle, which only marks it removed.
class FakeTrayState {
public:
    explicit FakeTrayState(shell::TraySpec layout);

    const shell::TraySpec& layout() const { return m_spec; }
    std::string tooltip() const;
    std::vector<std::string> tooltips() const; // every tooltip set, in order, the first one included
    std::shared_ptr<FakeCheckItem> check_item(const std::string& id) const;
    bool removed() const;

    // Clicks a menu item, as the user does: a check item toggles first, then the menu handler runs.
    void click_item(const std::string& id);
    void click_icon(shell::TrayIconEvent event = {});

    void set_tooltip_failure(std::optional<std::string> text);

private:
    friend class FakeTray;
    shell::TraySpec m_spec;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_tooltips;
    std::map<std::string, std::shared_ptr<FakeCheckItem>> m_checks;
    std::optional<std::string> m_tooltip_failure;
    bool m_removed = false;
};

class FakeTray final : public shell::Tray {
public:
    explicit FakeTray(std::shared_ptr<FakeTrayState> state) : m_state(std::move(state)) {}
    ~FakeTray() override;
    Status set_tooltip(const std::string& text) override;
    Result<std::string> tooltip() override;
    std::shared_ptr<shell::CheckItem> check_item(const std::string& id) override;

private:
    std::shared_ptr<FakeTrayState> m_state;
};

} // namespace lumenfold::fake
