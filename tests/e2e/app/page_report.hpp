#pragma once

// A test host's page and what it reports back: it fetches
// "/report?<name>=<encodeURIComponent(value)>" from its own server, so the value arrives as the
// page itself held it.

#include "tests/fixtures/http_server.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumenfold::testing {

// A host page that runs `script` as the body of an async function, in which `desktop` is the
// page's bridge, `report(name, value)` hands `value` to the test as JSON text, `reportText(name,
// text)` hands it `text` as it is, and `act(action, args)` runs a device action for requester
// "Ann" and settles with { ok: answer } or { error: text }. `head` goes into the page's head.
std::string host_page(const std::string& script, const std::string& head = "");

// A test host's answers: `page` at "/" and the public configuration the program reads from a
// host before it opens it.
std::map<std::string, fixtures::HttpResponse> host_routes(const std::string& page);

// Undoes the page's percent-encoding (a "+" reads as a blank, as in a form).
std::string percent_decode(const std::string& text);

// The text the page reported under `name`, once it has.
std::optional<std::string> reported(const fixtures::HttpServer& server, const std::string& name);

// The non-empty lines of a program's output.
std::vector<std::string> lines_of(const std::string& text);

// hosts.json with `origin` as the one used host and the chosen one.
std::string host_list_file(const std::string& origin);

} // namespace lumenfold::testing
