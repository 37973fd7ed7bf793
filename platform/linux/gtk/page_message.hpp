#pragma once

// The messages that the isolated relay hands to native code, and the answers sent back.

#include "platform/result.hpp"

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <cstddef>

#include <optional>
#include <string>
#include <string_view>

namespace lumenfold::gtk {

struct RelayedCall {
    std::string command;
    nlohmann::json args = nlohmann::json::object();
    std::string key;
    std::string url;      // the address of the document that made the call, as its relay read it
    std::string document; // the token that the relay of that document made for it
    // Set when the message came from the relay but cannot be used: what is wrong with it, the
    // text that its caller is answered with.
    std::optional<std::string> unreadable;
};

// The answers to a relayed message that cannot be used.
inline constexpr const char* NOT_UNICODE = "The call's text is not valid Unicode";
inline constexpr const char* UNREADABLE = "The call could not be read";

// Reads the relay's message {key, call, args}: `call` is the JSON text of {cmd, url, doc}, `args`
// the page's JSON text of the arguments (none: an empty object), both read straight from the
// message's strings, where a file's Base64 is tens of MB. A message without a key did not come
// from the relay: it fails and gets no answer. One with a key whose rest cannot be used (a string
// with a lone UTF-16 surrogate, say, which JSON text can carry and UTF-8 cannot) comes back with
// `unreadable` set, so that the page's promise still settles.
Result<RelayedCall> read_relayed_call(JSCValue* message);

// The same from the message's members as text.
Result<RelayedCall> parse_relayed_call(std::optional<std::string> key, std::string_view call_text,
                                       std::optional<std::string_view> args_text);

// The largest JSON text of a call or an answer that the page's road carries (characters, which
// are bytes for the Base64 of files); the relay refuses larger calls before they leave the page.
inline constexpr std::size_t MAX_PAGE_TEXT = 160'000'000;

// Whether two page addresses are of one origin: the same scheme, host and port, for web addresses
// and for the own origin alike. Addresses of no origin (data, about, file) never agree.
bool same_document_origin(std::string_view a, std::string_view b);

// The JSON text of an error's text for the relay; text that is not UTF-8 must not make the
// answer vanish, so it is sent with replacement characters instead.
std::string error_json(const std::string& error);

} // namespace lumenfold::gtk
