#pragma once

// What a test host page reports back: it fetches "/report?<name>=<encodeURIComponent(value)>"
// from its own server, so the value arrives as the page itself held it.

#include "tests/fixtures/http_server.hpp"

#include <optional>
#include <string>
#include <vector>

namespace lumenfold::testing {

// Undoes the page's percent-encoding (a "+" reads as a blank, as in a form).
std::string percent_decode(const std::string& text);

// The text the page reported under `name`, once it has.
std::optional<std::string> reported(const fixtures::HttpServer& server, const std::string& name);

// The non-empty lines of a program's output.
std::vector<std::string> lines_of(const std::string& text);

// hosts.json with `origin` as the one used host and the chosen one.
std::string host_list_file(const std::string& origin);

} // namespace lumenfold::testing
