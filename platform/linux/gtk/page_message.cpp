#include "platform/linux/gtk/page_message.hpp"

#include "platform/text/url/url.hpp"

namespace lumenfold::gtk {
namespace {

using nlohmann::json;

std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        value <<= 4;
        if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
    }
    return value;
}

bool is_high(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The JSON text with every \u escape of an unpaired surrogate replaced by U+FFFD, or none when
// it holds no such escape. Page strings are UTF-16, so a page can send these; a JSON reader of
// UTF-8 rightly refuses them.
std::optional<std::string> without_lone_surrogates(std::string_view text) {
    std::string out;
    bool replaced = false;
    std::size_t copied = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '\\') continue;
        if (text[i + 1] != 'u') {
            ++i; // an escaped character, "\\" included
            continue;
        }
        const auto unit = hex4(text, i + 2);
        if (!unit) continue;
        bool paired = false;
        if (is_high(*unit) && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
            const auto next = hex4(text, i + 8);
            paired = next && is_low(*next);
        }
        if (paired) {
            i += 11;
        } else if (is_high(*unit) || is_low(*unit)) {
            out.append(text.substr(copied, i - copied));
            out.append("\\ufffd");
            copied = i + 6;
            replaced = true;
            i += 5;
        } else {
            i += 5;
        }
    }
    if (!replaced) return std::nullopt;
    out.append(text.substr(copied));
    return out;
}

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

Result<RelayedCall> parse_relayed_call(std::string_view json_text) {
    json message;
    std::optional<std::string> unreadable;
    try {
        message = json::parse(json_text);
    } catch (const json::exception& error) {
        auto mended = without_lone_surrogates(json_text);
        if (!mended) return fail(std::string("unreadable page message: ") + error.what());
        try {
            message = json::parse(*mended);
        } catch (const json::exception& again) {
            return fail(std::string("unreadable page message: ") + again.what());
        }
        unreadable = NOT_UNICODE;
    }
    if (!message.is_object()) return fail("the page message is not an object");
    const auto key = message.find("key");
    if (key == message.end() || !key->is_string()) return fail("the page message has no key");
    RelayedCall call;
    call.key = key->get<std::string>();
    call.unreadable = std::move(unreadable);
    const auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) {
        if (!call.unreadable) call.unreadable = UNREADABLE;
        return call;
    }
    call.command = cmd->get<std::string>();
    call.url = text_member(message, "url");
    call.document = text_member(message, "doc");
    const auto args = message.find("args");
    if (args != message.end() && !args->is_null()) call.args = *args;
    return call;
}

std::string error_json(const std::string& error) {
    return json(error).dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace lumenfold::gtk
