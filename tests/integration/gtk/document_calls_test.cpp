// Every page call is judged by the document that made it. However a window's page is replaced,
// or not replaced after all, a call arrives with its own document's address, or with none once
// that document is no longer the one on screen; never with the address of another document.

#include "platform/linux/gtk/gtk_window.hpp"
#include "platform/text/url/url.hpp"
#include "tests/fixtures/http_server.hpp"
#include "tests/integration/gtk/hooks_fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

namespace lumenfold::gtk_test {
namespace {

using nlohmann::json;

// Calls without pause, each saying which document made it.
const char* LOOP_PAGE = R"(<!doctype html><meta charset=utf-8><title>loop</title><script>
window.__doc = Math.random().toString(16).slice(2);
setInterval(() => {
  for (let i = 0; i < 3; i++)
    window.__LUMENFOLD__.core.invoke("probe", {doc: window.__doc, origin: location.origin}).catch(() => {});
}, 0);
</script><p>loop</p>)";

std::string origin_of(const std::string& url) {
    auto parsed = text::parse_url(url);
    return parsed ? parsed->origin().serialize() : "unreadable: " + url;
}

// A loopback port that accepts connections and never answers: a navigation to it stays
// provisional until it is stopped.
class SilentPort {
public:
    SilentPort() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(m_fd, 16) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentPort() { close(m_fd); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

class DocumentCalls;

struct Navigation {
    const char* name;
    // Starts the navigation from page x (already looping); answers the origin that ends on screen.
    std::function<std::string(DocumentCalls&, shell::Window&)> start;
    bool replaces = true; // whether another document takes the place of x's
};

void PrintTo(const Navigation& n, std::ostream* out) { *out << n.name; }

class DocumentCalls : public HooksTest, public ::testing::WithParamInterface<Navigation> {
public:
    fixtures::HttpServer x;
    fixtures::HttpServer y;
    SilentPort silent;

    DocumentCalls() {
        for (auto* server : {&x, &y}) {
            server->set("/", {200, "text/html; charset=utf-8", LOOP_PAGE, {}});
            server->set("/nothing", {204, "text/plain", "", {}});
        }
        x.set("/to-y", {302, "text/plain", "", {{"Location", y.url("/")}}});
    }

    bool loading(shell::Window& window) {
        WebKitWebView* view = gtk::web_view_of(window);
        return view != nullptr && webkit_web_view_is_loading(view);
    }

    // The calls of one document so far.
    std::size_t calls_of(const std::string& doc, bool judged_only) {
        std::size_t count = 0;
        for (const auto& call : calls)
            if (call.payload.value("doc", "") == doc && (!judged_only || !call.url.empty())) ++count;
        return count;
    }
};

std::string eval_navigation(shell::Window& window, const std::string& script, const std::string& ends_on) {
    EXPECT_TRUE(window.eval(script));
    return ends_on;
}

TEST_P(DocumentCalls, EveryCallIsJudgedByItsOwnDocument) {
    answer_call = [](shell::PageCall& call) { call.respond(json(nullptr)); };
    auto window = open("main", x.url("/"));
    ASSERT_TRUE(wait_for_page(*window, "document.readyState === 'complete' && window.__doc"));
    if (std::string(GetParam().name) == "HistoryBack") {
        // x's page comes second, so that going back leaves it for y's.
        ASSERT_TRUE(window->navigate(y.url("/")));
        ASSERT_TRUE(wait_for_page(*window, "location.origin === " + json(y.origin()).dump() + " && window.__doc"));
        ASSERT_TRUE(window->navigate(x.url("/")));
        ASSERT_TRUE(wait_for_page(*window, "location.origin === " + json(x.origin()).dump() + " && window.__doc"));
    }
    const auto first = page_value(*window, "window.__doc");
    ASSERT_TRUE(first && first->is_string());
    const std::string old_doc = *first;
    ASSERT_TRUE(spin_until([&] { return calls_of(old_doc, true) >= 30; }));

    const std::string final_origin = GetParam().start(*this, *window);
    ASSERT_TRUE(wait_for_page(*window, "location.origin === " + json(final_origin).dump() +
                                           " && document.readyState === 'complete' && window.__doc"));
    const auto last = page_value(*window, "window.__doc");
    ASSERT_TRUE(last && last->is_string());
    const std::string new_doc = *last;
    EXPECT_EQ(new_doc != old_doc, GetParam().replaces);
    // The document on screen keeps calling, and is judged as itself.
    const std::size_t before = calls_of(new_doc, true);
    ASSERT_TRUE(spin_until([&] { return calls_of(new_doc, true) >= before + 30; }));

    std::size_t unjudged = 0;
    for (const auto& call : calls) {
        if (call.url.empty()) {
            ++unjudged;
            continue;
        }
        ASSERT_EQ(origin_of(call.url), call.payload.value("origin", "")) << call.url;
    }
    // A document that stays on screen never loses its standing.
    if (!GetParam().replaces) {
        EXPECT_EQ(unjudged, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Navigations, DocumentCalls,
    ::testing::Values(
        Navigation{"ProgramNavigates",
                   [](DocumentCalls& t, shell::Window& w) {
                       EXPECT_TRUE(w.navigate(t.y.url("/")));
                       return t.y.origin();
                   }},
        Navigation{"PageNavigates",
                   [](DocumentCalls& t, shell::Window& w) {
                       return eval_navigation(w, "location.href = " + json(t.y.url("/")).dump(), t.y.origin());
                   }},
        Navigation{"Redirect",
                   [](DocumentCalls& t, shell::Window& w) {
                       return eval_navigation(w, "location.href = " + json(t.x.url("/to-y")).dump(), t.y.origin());
                   }},
        Navigation{"HistoryBack", [](DocumentCalls& t,
                                     shell::Window& w) { return eval_navigation(w, "history.back()", t.y.origin()); }},
        Navigation{"PushStateAndFragment",
                   [](DocumentCalls& t, shell::Window& w) {
                       return eval_navigation(w, "history.pushState({}, '', '/pushed'); location.hash = 'f'",
                                              t.x.origin());
                   },
                   false},
        // A 204 answer is no document: the navigation ends and x's page stays.
        Navigation{"NavigationThatFails",
                   [](DocumentCalls& t, shell::Window& w) {
                       EXPECT_TRUE(w.eval("location.href = " + json(t.y.url("/nothing")).dump()));
                       EXPECT_TRUE(spin_until([&] { return t.loading(w); }));
                       EXPECT_TRUE(spin_until([&] { return !t.loading(w); }));
                       return t.x.origin();
                   },
                   false},
        // The page stops its own navigation before an answer comes.
        Navigation{"NavigationThatIsCancelled",
                   [](DocumentCalls& t, shell::Window& w) {
                       EXPECT_TRUE(w.eval("location.href = " + json(t.silent.url()).dump()));
                       EXPECT_TRUE(spin_until([&] { return t.loading(w); }));
                       EXPECT_TRUE(w.eval("window.stop()"));
                       EXPECT_TRUE(spin_until([&] { return !t.loading(w); }));
                       return t.x.origin();
                   },
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumenfold::gtk_test
