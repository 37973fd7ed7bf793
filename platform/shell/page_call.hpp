#pragma once

#include "platform/result.hpp"
#include "platform/shell/answer.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumenfold::shell {

using Json = nlohmann::json;

// One call that a page made through the page-side invoke function.
struct PageCall {
    std::string command;
    Json payload = Json::object(); // the named arguments
    std::string window_label;
    std::string webview_label;
    // The address of the document that made the call, when the backend could tell that this
    // document is the one on screen; "" otherwise, which no grant admits.
    std::string url;
    std::string document;   // names the calling document: its listeners are kept under it
    std::string invoke_key; // added by the isolated relay; checked by the shell
    // Set when the call came through the relay but could not be read: what was wrong, which is
    // its answer.
    std::optional<std::string> unreadable;
    // Settles the page's promise: a value resolves it, a text rejects it. Callable from any
    // thread, at most once; a call that is never answered leaves the promise pending. A Json
    // value is written into its Answer on the thread that answers.
    std::function<void(Result<Answer>)> respond;
};

} // namespace lumenfold::shell
