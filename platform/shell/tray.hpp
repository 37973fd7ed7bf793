#pragma once

#include "platform/result.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumenfold::shell {

// RGBA pixels, rows from the top.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

struct MenuItemSpec {
    enum class Kind { Item, Check, Separator } kind = Kind::Item;
    std::string id;
    std::string text;
    bool checked = false;
    bool enabled = true;
};

// A check item of a built menu, through which its check is changed later (from any thread).
class CheckItem {
public:
    virtual ~CheckItem() = default;
    virtual Status set_checked(bool checked) = 0;
    virtual Result<bool> is_checked() = 0;
};

struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave } kind = Kind::Click;
    enum class Button { Left, Right, Middle } button = Button::Left;
    enum class State { Up, Down } state = State::Up;
};

struct TraySpec {
    std::string id;
    RgbaImage icon;
    std::string tooltip;
    std::vector<MenuItemSpec> menu;
    bool menu_on_left_click = false;
    std::function<void(const std::string& item_id)> on_menu; // main thread
    std::function<void(const TrayIconEvent&)> on_icon;       // main thread
};

class Tray {
public:
    virtual ~Tray() = default;
    virtual Status set_tooltip(const std::string& text) = 0;
    virtual Result<std::string> tooltip() = 0;
    // The check item with this id, or null when the menu has none.
    virtual std::shared_ptr<CheckItem> check_item(const std::string& id) = 0;
};

} // namespace lumenfold::shell
