#include "src/device/summary.hpp"

#include "platform/text/json_write.hpp"
#include "src/device/dispatch_args.hpp"
#include "src/device/keys_text.hpp"

namespace lumenfold::device {

namespace {

std::string text_or_empty(const nlohmann::json& args, std::string_view name) {
    return text_argument(args, name).value_or(std::string());
}

std::string count_of(const nlohmann::json& args, std::string_view name) {
    return std::to_string(count_scalars(text_or_empty(args, name)));
}

} // namespace

std::string compact_member(const nlohmann::json& args, std::string_view name) {
    const nlohmann::json* value = argument(args, name);
    if (value == nullptr) return "null";
    // Strings from the page are valid UTF-8; should one not be, the writer replaces its bad bytes
    // rather than failing.
    return text::compact_json(*value);
}

std::string action_summary(std::string_view name, const nlohmann::json& args) {
    if (name == "key") return "pressed " + text_or_empty(args, "keys");
    if (name == "run") return "ran: " + text_or_empty(args, "command");
    if (name == "type") return "typed " + count_of(args, "text") + " characters";
    if (name == "open") return "opened " + text_or_empty(args, "target");
    if (name == "move" || name == "click")
        return std::string(name) + " at " + compact_member(args, "x") + "," + compact_member(args, "y");
    if (name == "file_read") return "copied " + text_or_empty(args, "path") + " to the host";
    if (name == "file_write") return "received " + text_or_empty(args, "name");
    if (name == "clipboard_set") return "set the clipboard (" + count_of(args, "text") + " characters)";
    return std::string(name);
}

} // namespace lumenfold::device
