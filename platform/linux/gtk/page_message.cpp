#include "platform/linux/gtk/page_message.hpp"

#include "platform/linux/gtk/gobject_ptr.hpp"
#include "platform/text/json_read.hpp"
#include "platform/text/json_write.hpp"
#include "platform/text/url/url.hpp"

namespace lumenfold::gtk {
namespace {

using nlohmann::json;

std::string text_member(const json& message, const char* name) {
    const auto found = message.find(name);
    return found != message.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The origin of a page address as text; none for an address of no origin.
std::optional<std::string> origin_text(std::string_view address) {
    auto url = text::parse_url(address);
    if (!url) return std::nullopt;
    if (const auto origin = url->origin(); !origin.opaque) return origin.serialize();
    // The own origin's scheme is not a web scheme, so the URL standard gives it no tuple origin.
    if (!url->host || url->host->empty()) return std::nullopt;
    return url->scheme + "://" + url->host_text();
}

} // namespace

bool same_document_origin(std::string_view a, std::string_view b) {
    const auto first = origin_text(a);
    return first && first == origin_text(b);
}

Result<RelayedCall> parse_relayed_call(std::optional<std::string> key, std::string_view call_text,
                                       std::optional<std::string_view> args_text) {
    if (!key) return fail("the page message has no key");
    RelayedCall call;
    call.key = std::move(*key);
    // What is wrong with the call, its answer: text that UTF-8 cannot hold is named before the rest.
    bool lone_surrogates = false;
    bool unreadable = false;
    auto head = text::read_json(call_text);
    if (!head || !head->value.is_object()) {
        unreadable = true;
    } else {
        lone_surrogates = head->lone_surrogates;
        const auto cmd = head->value.find("cmd");
        if (cmd == head->value.end() || !cmd->is_string()) unreadable = true;
        else call.command = cmd->get<std::string>();
        call.url = text_member(head->value, "url");
        call.document = text_member(head->value, "doc");
    }
    if (args_text) {
        auto args = text::read_json(*args_text);
        if (!args) unreadable = true;
        else if (!args->value.is_null()) call.args = std::move(args->value);
        lone_surrogates = lone_surrogates || (args && args->lone_surrogates);
    }
    if (lone_surrogates) call.unreadable = NOT_UNICODE;
    else if (unreadable) call.unreadable = UNREADABLE;
    return call;
}

namespace {

// A string member of the relay's message, as UTF-8 bytes; none when it is missing or no string.
GBytesPtr string_member(JSCValue* message, const char* name) {
    auto member = adopt(jsc_value_object_get_property(message, name));
    if (!member || !jsc_value_is_string(member.get())) return {};
    return GBytesPtr(jsc_value_to_string_as_bytes(member.get()));
}

std::string_view text_of(GBytes* bytes) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return {data, size};
}

} // namespace

Result<RelayedCall> read_relayed_call(JSCValue* message) {
    if (!jsc_value_is_object(message)) return fail("the page message is not an object");
    const GBytesPtr key = string_member(message, "key");
    if (!key) return fail("the page message has no key");
    const GBytesPtr call = string_member(message, "call");
    const GBytesPtr args = string_member(message, "args");
    return parse_relayed_call(std::string(text_of(key.get())), call ? text_of(call.get()) : std::string_view(),
                              args ? std::optional(text_of(args.get())) : std::nullopt);
}

std::string error_json(const std::string& error) { return text::json_string(error); }

} // namespace lumenfold::gtk
