#pragma once

// The messages that the isolated relay hands to native code, and the answers sent back.

#include "platform/result.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace lumenfold::gtk {

struct RelayedCall {
    std::string command;
    nlohmann::json args = nlohmann::json::object();
    std::string key;
};

// Reads the relay's {cmd, args, key} (as JSON text). A message of another shape fails: it did
// not come from the relay and gets no answer.
Result<RelayedCall> parse_relayed_call(std::string_view json_text);

// The JSON text of an error's text for the relay; text that is not UTF-8 must not make the
// answer vanish, so it is sent with replacement characters instead.
std::string error_json(const std::string& error);

} // namespace lumenfold::gtk
