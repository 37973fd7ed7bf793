#include "platform/linux/gtk/page_message.hpp"

#include "platform/shell/json_text.hpp"

namespace lumenfold::gtk {

using nlohmann::json;

Result<RelayedCall> parse_relayed_call(std::string_view json_text) {
    json message;
    try {
        message = json::parse(json_text);
    } catch (const json::exception& error) {
        return fail(std::string("unreadable page message: ") + error.what());
    }
    if (!message.is_object()) return fail("the page message is not an object");
    const auto cmd = message.find("cmd");
    const auto key = message.find("key");
    if (cmd == message.end() || !cmd->is_string()) return fail("the page message has no command");
    if (key == message.end() || !key->is_string()) return fail("the page message has no key");
    RelayedCall call;
    call.command = cmd->get<std::string>();
    call.key = key->get<std::string>();
    const auto args = message.find("args");
    if (args != message.end() && !args->is_null()) call.args = *args;
    return call;
}

std::string answer_envelope(const Result<json>& answer) {
    json envelope = json::object();
    if (answer) {
        envelope["ok"] = true;
        envelope["value"] = *answer;
    } else {
        envelope["ok"] = false;
        envelope["error"] = answer.error();
    }
    // Text that is not UTF-8 must not make the answer vanish: it is sent with replacement
    // characters instead.
    return shell::dump_for_page(envelope);
}

} // namespace lumenfold::gtk
