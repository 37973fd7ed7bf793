// Real pages in real web views calling native code through the page API and the isolated relay.

#include "platform/linux/gtk/page_message.hpp"
#include "platform/linux/gtk/user_scripts.hpp"
#include "platform/text/json_write.hpp"
#include "src/lib/context.hpp"
#include "tests/fixtures/http_server.hpp"
#include "tests/integration/gtk/hooks_fixture.hpp"

#include <future>
#include <thread>

namespace lumenfold::gtk_test {
namespace {

using nlohmann::json;

const char* PAGE = "<!doctype html><html><head><meta charset=utf-8><title>t</title></head><body>page</body></html>";

class PageCallTest : public HooksTest {
protected:
    fixtures::HttpServer server{{{"/", {200, "text/html; charset=utf-8", PAGE, {}}}}};

    // Waits until the page is complete and the page API object exists, so a test can call invoke
    // straight away.
    std::shared_ptr<shell::Window> loaded(const std::string& path = "/") {
        auto window = open("main", server.url(path));
        EXPECT_TRUE(wait_for_page(*window, "document.readyState === 'complete' && window.__LUMENFOLD__"));
        return window;
    }
};

// respond is copied into a detached thread and called there, so the page's promise must settle
// even when the answer comes off the main thread. The recorded call carries the command, payload,
// labels, page URL and the fixture's key.
TEST_F(PageCallTest, CallReachesNativeCodeWithWindowAddressAndKey) {
    answer_call = [](shell::PageCall& call) {
        // Answered from another thread, as the shell's task runtime would.
        std::thread([respond = call.respond] { respond(json{{"b", 2}}); }).detach();
    };
    auto window = loaded();
    auto value = page_value(*window, "window.__LUMENFOLD__.core.invoke('x', {a: 1})");
    // page_value returns only once the promise has settled, so the call is already recorded by
    // now.
    ASSERT_EQ(calls.size(), 1u);
    const auto& call = calls.front();
    EXPECT_EQ(call.command, "x");
    EXPECT_EQ(call.payload, (json{{"a", 1}}));
    // Both labels are main because open gives the window and its single web view the same label.
    EXPECT_EQ(call.window_label, "main");
    EXPECT_EQ(call.webview_label, "main");
    EXPECT_EQ(call.url, server.url("/"));
    EXPECT_EQ(call.invoke_key, TEST_KEY);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, (json{{"b", 2}}));
}

// Each case's answer is given to one invoke. The page reports ok: plus JSON.stringify of the
// value, or err: plus the type and text of the rejection.
TEST_F(PageCallTest, AnswersSettleThePromise) {
    struct Case {
        const char* name;
        Result<shell::Answer> answer;
        std::string expected; // what the page reports
    };
    // 600 KiB of A, for an answer far longer than the other cases.
    const std::string big(600 * 1024, 'A');
    // A plain json object keeps its keys sorted, so width reaches the page last, while
    // ordered_json keeps the written order at every depth. carried_json's text passes as written,
    // the invalid byte arrives as U+FFFD, and a failure rejects with its text as a string.
    const std::vector<Case> cases{
        {"null", json(nullptr), "ok:null"},
        {"text", json("a \"quoted\" text"), "ok:\"a \\\"quoted\\\" text\""},
        {"array", json::array({1, "two", false}), "ok:[1,\"two\",false]"},
        // Members reach the page in the order they were written, at every depth.
        {"object by key", json{{"width", 1}, {"data", "d"}, {"mime", "m"}, {"screen_height", 2}},
         R"(ok:{"data":"d","mime":"m","screen_height":2,"width":1})"},
        {"object as written",
         nlohmann::ordered_json{{"state", "On"},
                                {"login_url", nullptr},
                                {"error", nullptr},
                                {"nested", nlohmann::ordered_json{{"z", 1}, {"a", {{"y", 2}, {"b", 3}}}}}},
         R"(ok:{"state":"On","login_url":null,"error":null,"nested":{"z":1,"a":{"y":2,"b":3}}})"},
        {"carried text", text::carried_json(R"({"z":[1,{"q":true,"c":"é"}],"a":-1.5})"),
         R"(ok:{"z":[1,{"q":true,"c":"é"}],"a":-1.5})"},
        {"large text", json{{"data", big}}, R"(ok:{"data":")" + big + "\"}"},
        {"not UTF-8", json(std::string("a\xff")), "ok:\"a\uFFFD\""},
        {"rejected", fail("Command x not allowed by ACL"), "err:string:Command x not allowed by ACL"},
        {"rejected with quotes", fail("bad \"args\"\nline"), "err:string:bad \"args\"\nline"},
    };
    // next is shared by the loop and answer_call. answer_call reads cases[next] when the call
    // arrives, so each invoke gets the answer of the loop step that made it.
    std::size_t next = 0;
    answer_call = [&](shell::PageCall& call) { call.respond(cases[next].answer); };
    auto window = loaded();
    for (; next < cases.size(); ++next) {
        auto value = page_value(*window, R"(window.__LUMENFOLD__.core.invoke('x').then(
            (v) => 'ok:' + JSON.stringify(v), (e) => 'err:' + typeof e + ':' + e))");
        ASSERT_TRUE(value) << cases[next].name;
        EXPECT_EQ(*value, cases[next].expected) << cases[next].name;
    }
}

// An answer with more text than the page's road carries gets its error instead, naming its size.
TEST_F(PageCallTest, AnAnswerTooLargeForTheRoadIsAnError) {
    // A string of MAX_PAGE_TEXT - 1 characters gains two quote marks when written as JSON. Its
    // text is then one byte over the limit, so the page gets the size error in place of the value.
    answer_call = [](shell::PageCall& call) {
        call.respond(shell::Answer(json(std::string(gtk::MAX_PAGE_TEXT - 1, 'A'))));
    };
    auto window = loaded();
    auto value = page_value(*window, "window.__LUMENFOLD__.core.invoke('x').then(() => 'ok', (e) => e)");
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, "The answer's text is 161 MB; the most an answer can carry is 160 MB");
}

// An invoke without arguments sends an empty object. A Channel argument is sent as the text
// __CHANNEL__: followed by the channel's id.
TEST_F(PageCallTest, ArgumentsDefaultToAnEmptyObjectAndChannelsTravelAsText) {
    answer_call = [](shell::PageCall& call) { call.respond(json(nullptr)); };
    auto window = loaded();
    ASSERT_TRUE(page_value(*window, "window.__LUMENFOLD__.core.invoke('none')"));
    EXPECT_EQ(calls.back().payload, json::object());

    auto id = page_value(*window, R"((() => {
        const ch = new window.__LUMENFOLD__.core.Channel();
        ch.onmessage = (m) => { window.got = m; };
        window.__LUMENFOLD__.core.invoke('with_channel', {onEvent: ch});
        return ch.id; })())");
    ASSERT_TRUE(id && id->is_number());
    auto* call = wait_call("with_channel");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->payload["onEvent"], "__CHANNEL__:" + std::to_string(id->get<long>()));

    // __dispatch with the channel's id delivers the value to its onmessage. An id with no channel
    // is ignored, so window.got.n stays 5.
    ASSERT_TRUE(window->eval("window.__LUMENFOLD__.__dispatch(" + std::to_string(id->get<long>()) + ", {n: 5})"));
    ASSERT_TRUE(wait_for_page(*window, "window.got && window.got.n === 5"));
    // Unknown ids are ignored.
    ASSERT_TRUE(window->eval("window.__LUMENFOLD__.__dispatch(999999, {n: 6})"));
    EXPECT_EQ(*page_value(*window, "window.got.n"), 5);
}

TEST_F(PageCallTest, EventListenersGetDispatchedEventsAndUnlisten) {
    // listen is answered with 7, which the page then uses as the eventId of its unlisten. Every
    // other command gets null.
    answer_call = [](shell::PageCall& call) {
        if (call.command == "plugin:event|listen") call.respond(json(7));
        else call.respond(json(nullptr));
    };
    auto window = loaded();
    ASSERT_TRUE(page_value(*window, R"((async () => {
        window.events = [];
        window.stop = await window.__LUMENFOLD__.event.listen('lumenfold://device-changed',
            (e) => window.events.push(e));
        return true; })())"));
    auto* listen = wait_call("plugin:event|listen");
    ASSERT_NE(listen, nullptr);
    EXPECT_EQ(listen->payload["event"], "lumenfold://device-changed");
    EXPECT_EQ(listen->payload["target"], (json{{"kind", "Any"}}));
    // handler is the id the page registered for the callback. Dispatching to it twice must push
    // two events.
    ASSERT_TRUE(listen->payload["handler"].is_number());
    const auto handler = listen->payload["handler"].get<long>();

    const std::string script = "window.__LUMENFOLD__ && window.__LUMENFOLD__.__dispatch(" + std::to_string(handler) +
                               ", {\"event\":\"lumenfold://device-changed\",\"id\":7,\"payload\":true})";
    ASSERT_TRUE(window->eval(script));
    ASSERT_TRUE(window->eval(script));
    ASSERT_TRUE(wait_for_page(*window, "window.events.length === 2"));
    EXPECT_EQ(*page_value(*window, "window.events[0]"),
              (json{{"event", "lumenfold://device-changed"}, {"id", 7}, {"payload", true}}));

    // Calling the stop function returned by listen sends unlisten with the event name and the
    // eventId 7 that listen answered.
    ASSERT_TRUE(page_value(*window, "window.stop().then(() => true)"));
    auto* unlisten = wait_call("plugin:event|unlisten");
    ASSERT_NE(unlisten, nullptr);
    EXPECT_EQ(unlisten->payload, (json{{"event", "lumenfold://device-changed"}, {"eventId", 7}}));
}

// From page script, the message handler must not be reachable and the start of the fixture's key
// must not appear in the markup. Assigning over __LUMENFOLD__ must leave the frozen object and its
// invoke in place.
TEST_F(PageCallTest, PageScriptsCannotSeeTheHandlerOrTheKey) {
    auto window = loaded();
    EXPECT_EQ(*page_value(*window, "typeof (window.webkit && window.webkit.messageHandlers "
                                   "&& window.webkit.messageHandlers.lumenfold)"),
              "undefined");
    EXPECT_EQ(*page_value(*window, "document.documentElement.outerHTML.includes('k3y')"), false);
    // The page API object cannot be replaced.
    EXPECT_EQ(*page_value(*window, R"((() => { try { window.__LUMENFOLD__ = 1; } catch (e) {}
        return Object.isFrozen(window.__LUMENFOLD__) && typeof window.__LUMENFOLD__.core.invoke; })())"),
              "function");
}

TEST_F(PageCallTest, FrameOfAnotherOriginCannotGetThrough) {
    // The frame, from another origin, posts a relay-shaped message to its parent and dispatches a
    // crafted lumenfold-call ErrorEvent on it, then reports what it can see. Neither attempt may
    // produce a call named evil.
    fixtures::HttpServer other{{{"/frame",
                                 {200,
                                  "text/html; charset=utf-8",
                                  R"(<!doctype html><script>
        const report = {
          api: typeof window.__LUMENFOLD__,
          handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumenfold),
        };
        // Speak to the top page's relay as if it were the page itself.
        parent.postMessage({__lumenfold: "call", id: 1, cmd: "evil", args: {}}, "*");
        try {
          parent.dispatchEvent(new ErrorEvent("lumenfold-call", {message: "{}", filename: "evil", lineno: 2}));
        } catch (error) {}
        parent.postMessage({frameReport: report}, "*");
        </script>)",
                                  {}}}}};
    // The top page only stores the frame's report; it handles no other messages.
    server.set("/with-frame", {200,
                               "text/html; charset=utf-8",
                               "<!doctype html><script>window.addEventListener('message', (e) => {"
                               " if (e.data && e.data.frameReport) window.report = e.data.frameReport; });"
                               "</script><iframe src='" +
                                   other.url("/frame") + "'></iframe>",
                               {}});
    answer_call = [](shell::PageCall& call) { call.respond(json(nullptr)); };
    auto window = open("main", server.url("/with-frame"));
    ASSERT_TRUE(wait_for_page(*window, "window.report"));
    EXPECT_EQ(*page_value(*window, "window.report"), (json{{"api", "undefined"}, {"handler", "undefined"}}));
    // A call of the page itself, after the frame's, does get through; the frame's did not.
    ASSERT_TRUE(page_value(*window, "window.__LUMENFOLD__.core.invoke('after')"));
    // The page's own call is made after the frame's attempts, so any call those attempts produced
    // would already be in calls.
    ASSERT_FALSE(calls.empty());
    for (const auto& call : calls) EXPECT_NE(call.command, "evil");
}

// The call is left unanswered while the window navigates away. Its copied respond is then called
// twice after the page is replaced, and spin_pending runs whatever that queued. The test needs
// only that nothing fails and that the replacement was reported for main.
TEST_F(PageCallTest, UnansweredCallsAreDroppedWhenThePageGoesAway) {
    auto window = loaded();
    ASSERT_TRUE(window->eval("window.__LUMENFOLD__.core.invoke('never')"));
    auto* call = wait_call("never");
    ASSERT_NE(call, nullptr);
    auto respond = call->respond;
    server.set("/next", {200, "text/html; charset=utf-8", PAGE, {}});
    ASSERT_TRUE(window->navigate(server.url("/next")));
    ASSERT_TRUE(wait_for_page(*window, "location.pathname === '/next' && document.readyState === 'complete'"));
    // Answering afterwards, and answering twice, is harmless.
    respond(json(1));
    respond(json(2));
    spin_pending();
    EXPECT_EQ(pages_replaced.back(), "main");
}

// Reloading replaces the page, so on_page_replaced records it a second time, and the reloaded page
// must get the API again.
TEST_F(PageCallTest, PagesOfEveryLoadGetTheApiAgain) {
    auto window = loaded();
    ASSERT_TRUE(window->eval("location.reload()"));
    ASSERT_TRUE(spin_until([&] { return pages_replaced.size() >= 2; }));
    ASSERT_TRUE(wait_for_page(*window, "document.readyState === 'complete' && window.__LUMENFOLD__"));
}

// A message without a key is not the relay's and fails; one with a key is always read, and what
// cannot be used in it is named for its answer.
TEST(PageMessageTest, RelayedCallsAreReadStrictly) {
    // Each case gives the call text, the args text (none when absent) and the expected unreadable
    // marker, which is empty when the call is usable.
    struct Case {
        const char* call;
        std::optional<std::string_view> args;
        std::optional<std::string> unreadable;
    };
    const std::optional<std::string> usable;
    const std::optional<std::string_view> none;
    // Absent or null args still give an object or array. A missing or non-string cmd, broken JSON
    // and empty args are UNREADABLE. A lone surrogate in a value, a key or an array is
    // NOT_UNICODE, even when cmd is also wrong. A surrogate pair and an escaped backslash before
    // ud800 are usable.
    const std::vector<Case> cases{
        {R"({"cmd":"x","url":"http://h/","doc":"d"})", R"({"a":1})", usable},
        {R"({"cmd":"x"})", none, usable},
        {R"({"cmd":"x"})", "null", usable},
        {R"({"url":"http://h/"})", "{}", gtk::UNREADABLE},
        {R"({"cmd":1})", "{}", gtk::UNREADABLE},
        {"{", "{}", gtk::UNREADABLE},
        {R"("text")", "{}", gtk::UNREADABLE},
        {R"({"cmd":"x"})", "{", gtk::UNREADABLE},
        {R"({"cmd":"x"})", "", gtk::UNREADABLE},
        // Lone surrogates, high and low, wherever a string may stand; a pair is a character.
        {R"({"cmd":"x\ud800"})", "{}", gtk::NOT_UNICODE},
        {R"({"cmd":"x"})", R"({"t":"a\ud83d"})", gtk::NOT_UNICODE},
        {R"({"cmd":"x"})", R"({"t":"\udc00y"})", gtk::NOT_UNICODE},
        {R"({"cmd":"x"})", R"({"k\udbff":1})", gtk::NOT_UNICODE},
        {R"({"cmd":"x"})", R"(["\ud800\ud800"])", gtk::NOT_UNICODE},
        {R"({"cmd":1})", R"(["\ud800"])", gtk::NOT_UNICODE},
        {R"({"cmd":"x"})", R"({"t":"\ud83d\ude00 \\ud800"})", usable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        auto parsed = gtk::parse_relayed_call(std::string("k"), c.call, c.args);
        // A message with a key always parses, even when unusable, so its caller can be answered
        // with the marker.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->key, "k");
        EXPECT_EQ(parsed->unreadable, c.unreadable);
        EXPECT_TRUE(parsed->args.is_object() || parsed->args.is_array());
    }
    // Without a key the parse fails outright.
    EXPECT_FALSE(gtk::parse_relayed_call(std::nullopt, R"({"cmd":"x"})", "{}"));
    auto full = gtk::parse_relayed_call(std::string("k"), cases[0].call, cases[0].args);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->command, "x");
    EXPECT_EQ(full->args, nlohmann::json({{"a", 1}}));
    EXPECT_EQ(full->url, "http://h/");
    EXPECT_EQ(full->document, "d");
}

// Origins agree on scheme, host and port alone: host case and the default port 443 do not matter,
// and path, query and fragment are ignored. about:blank, data: and unreadable text never agree,
// not even with themselves.
TEST(PageMessageTest, DocumentsAgreeOnlyOnATrueOrigin) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const std::vector<Case> cases{
        {"http://127.0.0.1:4410/a?q#f", "http://127.0.0.1:4410/b", true},
        {"https://Host.example/", "https://host.example:443/x", true},
        {"lumenfold://app/index.html", "lumenfold://app/", true},
        {"http://127.0.0.1:4410/", "http://127.0.0.1:4411/", false},
        {"http://localhost:4410/", "lumenfold://app/index.html", false},
        {"lumenfold://app/index.html", "lumenfold://app.evil/index.html", false},
        {"about:blank", "about:blank", false},
        {"data:text/html,x", "data:text/html,x", false},
        {"", "", false},
        {"not a url", "not a url", false},
    };
    for (const auto& c : cases) EXPECT_EQ(gtk::same_document_origin(c.a, c.b), c.same) << c.a << " " << c.b;
}

// The placeholder is derived from the program's shell names. relay_with_key replaces every
// occurrence with the key written as a JSON string, escaping the quote and the backslash and
// leaving </script> as it is.
TEST(PageMessageTest, InvokeKeyIsPutInAsAJsonString) {
    const std::string placeholder = gtk::invoke_key_placeholder(lib::shell_names());
    EXPECT_EQ(placeholder, "__LUMENFOLD_INVOKE_KEY__");
    EXPECT_EQ(gtk::relay_with_key("const key = __LUMENFOLD_INVOKE_KEY__;", "a\"b\\c</script>", placeholder),
              R"(const key = "a\"b\\c</script>";)");
    EXPECT_EQ(gtk::relay_with_key("__LUMENFOLD_INVOKE_KEY__ __LUMENFOLD_INVOKE_KEY__", "k", placeholder), R"("k" "k")");
}

} // namespace
} // namespace lumenfold::gtk_test
