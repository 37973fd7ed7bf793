/*
 * Maps each page command name to a body and runs it in one of three ways. Some run at once on the
 * delivering thread, with their result answered. Others run as a task on the app's async runtime,
 * which answers for itself. Voice typing runs on a detached thread after an immediate null answer.
 * Argument reading errors become the answer, and unknown names are left to the caller by returning
 * false.
 */
#include "src/lib/router.hpp"

#include "platform/shell/args.hpp"
#include "src/device/control.hpp"
#include "src/device/device_action.hpp"
#include "src/files/files.hpp"
#include "src/hosts/hosts.hpp"
#include "src/hosts/links.hpp"
#include "src/net/status.hpp"
#include "src/notify/note.hpp"
#include "src/notify/toast.hpp"
#include "src/speech/speech.hpp"
#include "src/tray/tray.hpp"
#include "src/window/main_window.hpp"

#include <functional>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace lumenfold::lib {
namespace {

using shell::App;
using shell::Json;
using shell::PageCall;

using Body = std::function<void(App&, PageCall&)>;

// A call without a respond callback gets no answer; the result is dropped.
void answer(PageCall& call, Result<shell::Answer> result) {
    if (call.respond) call.respond(std::move(result));
}

// Runs at once, on the thread that delivered the call.
Body at_once(std::function<Result<shell::Answer>(App&, PageCall&)> body) {
    return [body = std::move(body)](App& app, PageCall& call) { answer(call, body(app, call)); };
}

// Runs on the async runtime; the arguments are read inside the task, so even their errors are
// answered from there.
Body task(std::function<void(App&, PageCall&)> body) {
    // The call is moved into the task, so the PageCall the shell passed is left moved-from once
    // this returns; app is captured by reference and must outlive the task.
    return [body = std::move(body)](App& app, PageCall& call) {
        app.runtime().spawn([&app, body, call = std::move(call)]() mutable { body(app, call); });
    };
}

Result<Json> notify_body(App& app, PageCall& call) {
    auto note = notify::read_desktop_note(LF_TRY(shell::arg_value(call, "note")));
    // A missing note argument fails with the reader's own text, while a note that does not read is
    // reported through invalid_args_text with the command and argument name.
    if (!note) return fail(shell::invalid_args_text(call.command, "note", note.error()));
    return notify::notify(app, *note);
}

Result<Json> set_badge_body(App& app, PageCall& call) {
    return tray::set_badge(app, LF_TRY(shell::arg_u32(call, "count")));
}

Result<Json> forget_host_body(App& app, PageCall& call) {
    return hosts::forget_host(app, LF_TRY(shell::arg_text(call, "url")));
}

Result<Json> connect_host_body(App& app, PageCall& call) {
    return hosts::connect_host(app, LF_TRY(shell::arg_text(call, "url")));
}

Result<Json> open_external_body(App& app, PageCall& call) {
    return hosts::open_external(app, LF_TRY(shell::arg_text(call, "url")));
}

Result<Json> open_network_login_body(App& app, PageCall& call) {
    return hosts::open_network_login(app, LF_TRY(shell::arg_text(call, "url")));
}

Result<shell::Answer> network_state_body(App& app, PageCall&) { return net::network_state(app); }

// Has no result to answer: each argument error is answered here, and on success respond is handed
// to device_action, which then owns the answer.
void device_action_body(App& app, PageCall& call) {
    auto action = shell::arg_text(call, "action");
    if (!action) return answer(call, fail(action.error()));
    auto args = shell::take_arg_value(call, "args");
    if (!args) return answer(call, fail(args.error()));
    auto requester = shell::arg_text(call, "requester");
    if (!requester) return answer(call, fail(requester.error()));
    device::device_action(app, std::move(*action), std::move(*args), std::move(*requester), call.respond);
}

Result<Json> speech_start_body(PageCall& call) {
    const std::string on_event = LF_TRY(shell::arg_text(call, "onEvent"));
    // The argument is still checked, so a bad onEvent channel reports its own error before the
    // fixed speech failure.
    LF_TRY(shell::parse_channel(on_event));
    return fail(speech::SPEECH_ANDROID_ONLY);
}

Result<Json> file_body(PageCall& call, bool save) {
    const std::string url = LF_TRY(shell::arg_text(call, "url"));
    // name and mime are read only so that bad values fail the call; they are not passed on, and
    // call.url goes first to the file functions beside the url argument.
    LF_TRY(shell::arg_text(call, "name"));
    LF_TRY(shell::arg_optional_text(call, "mime"));
    return save ? files::file_save(call.url, url) : files::file_open(call.url, url);
}

Result<Json> file_open_saved_body(PageCall& call) {
    const std::string uri = LF_TRY(shell::arg_text(call, "uri"));
    LF_TRY(shell::arg_optional_text(call, "mime"));
    return files::file_open_saved(uri);
}

const std::unordered_map<std::string_view, Body>& command_table() {
    // Built on first use; C++ runs a local static's initialisation once even when several threads
    // route at once, and the string_view keys point at literals that live for the whole run.
    static const std::unordered_map<std::string_view, Body> table{
        {"notify", at_once(notify_body)},
        {"set_badge", at_once(set_badge_body)},
        {"get_hosts", at_once([](App& app, PageCall&) { return hosts::get_hosts(app); })},
        {"forget_host", at_once(forget_host_body)},
        {"connect_host", at_once(connect_host_body)},
        {"show_window", at_once([](App& app, PageCall&) -> Result<Json> {
             window::show_main_window(app);
             return Json(nullptr);
         })},
        {"open_external", at_once(open_external_body)},
        {"open_network_login", at_once(open_network_login_body)},
        {"network_state", at_once(network_state_body)},
        {"device_info", at_once([](App& app, PageCall&) { return device::device_info(app); })},
        {"device_action", task(device_action_body)},
        {"device_stop", at_once([](App& app, PageCall&) { return device::device_stop(app); })},
        {"voice_typing",
         [](App& app, PageCall& call) {
             // The thread takes app by reference and goes on after the answer, which is null at
             // once whatever voice typing then does.
             std::thread([&app] { speech::voice_typing_thread(app); }).detach();
             answer(call, Json(nullptr));
         }},
        {"speech_start", task([](App&, PageCall& call) { answer(call, speech_start_body(call)); })},
        {"speech_stop", task([](App&, PageCall& call) { answer(call, Json(nullptr)); })},
        {"file_save", task([](App&, PageCall& call) { answer(call, file_body(call, true)); })},
        {"file_open", task([](App&, PageCall& call) { answer(call, file_body(call, false)); })},
        {"file_open_saved", task([](App&, PageCall& call) { answer(call, file_open_saved_body(call)); })},
    };
    return table;
}

} // namespace

bool route_command(App& app, PageCall& call) {
    const auto& table = command_table();
    auto it = table.find(call.command);
    if (it == table.end()) return false;
    it->second(app, call);
    return true;
}

} // namespace lumenfold::lib
