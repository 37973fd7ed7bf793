#pragma once

#include "platform/result.hpp"
#include "platform/shell/answer.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace lumenfold::shell {

using Json = nlohmann::json;

// One call that a page made through the page-side invoke function.
struct PageCall {
    std::string command;
    Json payload = Json::object(); // the named arguments
    std::string window_label;
    std::string webview_label;
    std::string url;        // the calling page's current top-level address
    std::string invoke_key; // added by the isolated relay; checked by the shell
    // Settles the page's promise: a value resolves it, a text rejects it. Callable from any
    // thread, at most once; a call that is never answered leaves the promise pending. A Json
    // value is written into its Answer on the thread that answers.
    std::function<void(Result<Answer>)> respond;
};

} // namespace lumenfold::shell
