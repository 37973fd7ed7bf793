// The host picker's network section in the real web view, against the test network helper on the
// helper's control address. The status that the page asks the native side for is set where the
// helper's reader sets it (and published the same way); the machines and the opening of one come
// from the helper over HTTP, as the page fetches them. What the section shows is read from the page.

#include "platform/linux/gtk/gtk_window.hpp"
#include "src/net/status.hpp"
#include "tests/fixtures/eventually.hpp"
#include "tests/fixtures/read_text.hpp"
#include "tests/integration/app/host_site.hpp"

#include <webkit2/webkit2.h>

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace lumenfold::app_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using lumenfold::testing::eventually;
using lumenfold::testing::read_text;

const std::string LOGIN = std::string(LUMENFOLD_COORDINATION_SERVER_URL) + "/a/1?next=%2Fhome";

std::vector<std::string> lines_of(const fs::path& path) {
    std::vector<std::string> out;
    std::istringstream in(read_text(path));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool control_address_answers() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(47409);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool answered = connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    close(fd);
    return answered;
}

// The test helper, serving HTTP on the control address from its control folder; started once for
// the program, and ended with it.
class TestHelper {
public:
    TestHelper() {
        char pattern[] = "/tmp/lumenfold-picker-net-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        dir = pattern;
        std::ofstream(dir / "script") << "listen\n";
        const std::string control = "LUMENFOLD_TEST_NET=" + dir.string();
        std::vector<char*> env{const_cast<char*>(control.c_str())};
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string_view(*e).find("LUMENFOLD_TEST_NET") != 0) env.push_back(*e);
        env.push_back(nullptr);
        const char* argv[] = {TEST_NET_HELPER, "--control-listen", "127.0.0.1:47409", nullptr};
        if (posix_spawn(&m_pid, TEST_NET_HELPER, nullptr, nullptr, const_cast<char**>(argv), env.data()) != 0)
            m_pid = -1;
        ok = m_pid > 0 && eventually(30s, control_address_answers);
    }
    ~TestHelper() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // The machines that GET /status reports (its body, as it is sent).
    void status(const std::string& body) { std::ofstream(dir / "status.json", std::ios::binary) << body; }
    // How POST /open answers, by machine name.
    void open(const Json& table) { std::ofstream(dir / "open.json", std::ios::binary) << table.dump(); }
    std::vector<std::string> requests() { return lines_of(dir / "requests.log"); }
    // The paths whose answers stall after the headers (none: every answer is whole).
    void stall(const std::vector<std::string>& paths) {
        std::ofstream out(dir / "stall", std::ios::binary);
        for (const auto& path : paths) out << path << '\n';
    }

    fs::path dir;
    bool ok = false;

private:
    pid_t m_pid = -1;
};

// Made by the first test that needs it; ended after the last test, since the program ends
// without running destructors.
std::unique_ptr<TestHelper> g_helper;

TestHelper& helper() {
    if (!g_helper) g_helper = std::make_unique<TestHelper>();
    return *g_helper;
}

class EndHelper : public ::testing::Environment {
    void TearDown() override { g_helper.reset(); }
};
[[maybe_unused]] const auto* const end_helper = ::testing::AddGlobalTestEnvironment(new EndHelper);

// What the section shows, read from its elements (members in the order the test's JSON writes them).
const char* SECTION = R"(JSON.stringify((() => {
    const $ = (id) => document.getElementById(id);
    if ($("net").hidden) return {hidden: true};
    return {machines: Array.from($("net-hosts").querySelectorAll("li")).map((li) => li.textContent),
            signIn: !$("net-login").hidden, text: $("net-text").textContent};
})()))";

// What the section shows: hidden, or its text, whether the sign-in button shows and the machines' rows.
struct Shown {
    bool hidden = false;
    std::string text;
    bool sign_in = false;
    std::vector<std::string> machines;

    std::string json() const {
        if (hidden) return Json{{"hidden", true}}.dump();
        return Json{{"text", text}, {"signIn", sign_in}, {"machines", machines}}.dump();
    }
};

Shown hidden_section() { return Shown{true, "", false, {}}; }
Shown section(std::string text, bool sign_in = false, std::vector<std::string> machines = {}) {
    return Shown{false, std::move(text), sign_in, std::move(machines)};
}

const std::string JOINING = "Joining the network";

class PickerNetwork : public AppTest {
protected:
    void SetUp() override {
        const char* problem = std::getenv("LUMENFOLD_APP_TEST_NETNS");
        if (problem == nullptr || *problem != '\0')
            GTEST_SKIP() << "needs a network namespace of its own: " << (problem ? problem : "not set up");
        ASSERT_TRUE(helper().ok) << "the test helper does not answer on the control address";
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        helper().status(R"({"hosts":[]})");
        helper().open(Json::object());
        helper().stall({});
        opened_before = lines_of(opened_log()).size();
    }

    // The status as the helper's reader would leave it, published to the pages.
    void network(const std::string& state, std::optional<std::string> login_url = {},
                 std::optional<std::string> error = {}) {
        net::update_and_publish(h().app(), [&](net::NetworkStatus& status) { status = {state, login_url, error}; });
    }

    // Waits until the section shows `expected`; answers what it shows then (or last).
    std::string wait_for_section(const Shown& expected) {
        const auto want = expected.json();
        h().wait_for_page(MAIN, std::string(SECTION) + " === " + js(want));
        return h().page_value(MAIN, SECTION).value_or(Json("")).get<std::string>();
    }

    std::string error_line() {
        return h()
            .page_value(MAIN, "document.getElementById('error').textContent")
            .value_or(Json(""))
            .get<std::string>();
    }

    // Presses the "Open" button of machine `name`.
    void open_machine(const std::string& name) {
        ASSERT_EQ(h().page_value(MAIN, "(Array.from(document.querySelectorAll('#net-hosts li')).find((li) => "
                                       "li.querySelector('.name').textContent === " +
                                           js(name) + ").querySelector('button').click(), true)"),
                  Json(true));
    }

    static fs::path opened_log() {
        const char* path = std::getenv("LUMENFOLD_APP_TEST_OPENED");
        return path ? fs::path(path) : fs::path();
    }
    std::vector<std::string> opened() {
        auto all = lines_of(opened_log());
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(opened_before, all.size())), all.end()};
    }

    std::size_t opened_before = 0;
};

// Each status as the section shows it. Between two cases the section is put into a state that
// differs from both, so a case never passes on the previous one's drawing.
TEST_F(PickerNetwork, ShowsEachStatus) {
    struct Case {
        std::string name;
        net::NetworkStatus status;
        std::string machines; // the helper's /status body
        Shown shown;
    };
    const std::string MACHINES = "Machines running Lumenfold:";
    const std::vector<Case> cases = {
        {"off", {"Off", {}, {}}, "", hidden_section()},
        {"sign-in needed, with its link",
         {"NeedsLogin", LOGIN, {}},
         "",
         section("This device hasn't joined your network yet. Sign in with your Corvantis account in the browser.",
                 true)},
        {"sign-in needed, no link yet",
         {"NeedsLogin", {}, {}},
         "",
         section(
             "Reaching your network's sign-in page. If this stays, the network server can't be reached from here.")},
        {"sign-in needed, an empty link",
         {"NeedsLogin", "", {}},
         "",
         section(
             "Reaching your network's sign-in page. If this stays, the network server can't be reached from here.")},
        {"stopped with an error",
         {"Stopped", LOGIN, "Couldn't start the network helper: Permission denied (os error 13)"},
         "",
         section("The network isn't available: Couldn't start the network helper: Permission denied (os error 13)")},
        {"stopped, no error", {"Stopped", {}, {}}, "", section(JOINING)},
        {"no start attempt yet", {"", {}, {}}, "", section(JOINING)},
        {"starting, an empty error", {"Starting", {}, ""}, "", section(JOINING)},
        {"running, no machines",
         {"Running", {}, {}},
         R"({"hosts":[]})",
         section("No machines running Lumenfold are on your network yet.")},
        {"running, machines on and off line",
         {"Running", {}, {}},
         R"({"hosts":[{"name":"studio-pc-app","online":true},{"name":"laptop-app","online":false},)"
         R"({"name":"nas-app"},{"name":"<b>odd</b> & app","online":1}]})",
         section(MACHINES, false,
                 {"studio-pc-appOpen", "laptop-appoffline", "nas-appoffline", "<b>odd</b> & appOpen"})},
        {"running, a status that is not JSON", {"Running", {}, {}}, "<html>busy</html>", section(JOINING)},
        {"running, a status without hosts",
         {"Running", {}, {}},
         R"({"peers":[]})",
         section("No machines running Lumenfold are on your network yet.")},
    };
    const Shown between_shown = section("The network isn't available: between");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        network("Stopped", {}, "between");
        ASSERT_EQ(wait_for_section(between_shown), between_shown.json());
        if (!c.machines.empty()) helper().status(c.machines);
        network(c.status.state, c.status.login_url, c.status.error);
        EXPECT_EQ(wait_for_section(c.shown), c.shown.json());
    }
    // Nothing the section showed went to the error line.
    EXPECT_EQ(error_line(), "");
}

// The page asks the helper to open a machine by its name and shows why that failed, or opens the
// address the helper gave.
TEST_F(PickerNetwork, OpeningAMachine) {
    const std::string name = "studio pc&1";
    helper().status(Json{{"hosts", {{{"name", name}, {"online", true}}}}}.dump());
    network("Running");
    ASSERT_EQ(wait_for_section(section("Machines running Lumenfold:", false, {name + "Open"})),
              (section("Machines running Lumenfold:", false, {name + "Open"}).json()));
    struct Case {
        std::string name;
        Json answer; // the helper's answer for the machine, none for its own "unknown machine"
        std::string error;
    };
    const std::vector<Case> cases = {
        {"refused without a reason", {{"status", 500}, {"body", Json::object()}}, "Couldn't open it"},
        {"refused with an empty reason", {{"status", 409}, {"body", {{"error", ""}}}}, "Couldn't open it"},
        {"refused with a reason that is not text", {{"status", 409}, {"body", {{"error", 5}}}}, "Couldn't open it"},
        {"refused with its reason",
         {{"status", 409}, {"body", {{"error", "the machine is asleep"}}}},
         "the machine is asleep"},
        {"not known to the helper", nullptr, "unknown machine"},
        {"an address that connect_host refuses",
         {{"status", 200}, {"body", {{"url", "http://192.0.2.7:4410"}}}},
         "Use https:// for a host on another machine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        helper().open(c.answer.is_null() ? Json::object() : Json{{name, c.answer}});
        const auto before = helper().requests().size();
        ASSERT_EQ(h().page_value(MAIN, "(document.getElementById('error').textContent = 'old', true)"), Json(true));
        open_machine(name);
        EXPECT_TRUE(h().wait_for_page(MAIN, "document.getElementById('error').textContent === " + js(c.error)))
            << error_line();
        const auto requests = helper().requests();
        ASSERT_GT(requests.size(), before);
        EXPECT_THAT(std::vector<std::string>(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end()),
                    ::testing::Contains("POST /open?host=studio%20pc%261 lumenfold://app"));
    }

    // The helper's address is opened as connect_host opens it, with no probe of its own.
    helper().open(Json{{name, {{"status", 200}, {"body", {{"url", sites().a.origin()}}}}}});
    const auto probes = sites().a.requests().size();
    open_machine(name);
    EXPECT_TRUE(h().wait_for_page(MAIN, "location.href === " + js(sites().a.origin() + "/"))) << h().url_of(MAIN);
    const auto requests = sites().a.requests();
    EXPECT_THAT(std::vector<std::string>(requests.begin() + static_cast<std::ptrdiff_t>(probes), requests.end()),
                ::testing::Not(::testing::Contains("/public-config.json")));
}

// A helper that sends its headers and then stalls: each request gives up at its limit, the section
// falls back to "Joining the network" and the error line to "Couldn't open it", and the page goes
// on working once the helper answers again.
TEST_F(PickerNetwork, AHelperThatStallsIsGivenUpOn) {
    const std::string name = "studio-pc-app";
    helper().status(Json{{"hosts", {{{"name", name}, {"online", true}}}}}.dump());
    helper().open(Json{{name, {{"status", 409}, {"body", {{"error", "the machine is asleep"}}}}}});
    const Shown listed = section("Machines running Lumenfold:", false, {name + "Open"});
    network("Running");
    ASSERT_EQ(wait_for_section(listed), listed.json());

    helper().stall({"/open"});
    open_machine(name);
    EXPECT_TRUE(h().wait_for_page(MAIN, "document.getElementById('error').textContent === \"Couldn't open it\""))
        << error_line();
    helper().stall({"/status"});
    const Shown between = section("The network isn't available: between");
    network("Stopped", {}, "between");
    ASSERT_EQ(wait_for_section(between), between.json());
    network("Running");
    EXPECT_EQ(wait_for_section(section(JOINING)), section(JOINING).json());

    helper().stall({});
    network("Running");
    ASSERT_EQ(wait_for_section(listed), listed.json());
    open_machine(name);
    EXPECT_TRUE(h().wait_for_page(MAIN, "document.getElementById('error').textContent === 'the machine is asleep'"))
        << error_line();
}

// The list of machines is drawn afresh at every refresh; the keyboard focus on a machine's Open
// button stays on that machine.
TEST_F(PickerNetwork, FocusStaysOnTheSameMachineAcrossARefresh) {
    helper().status(R"({"hosts":[{"name":"first-app","online":true},{"name":"second-app","online":true}]})");
    const Shown listed = section("Machines running Lumenfold:", false, {"first-appOpen", "second-appOpen"});
    network("Running");
    ASSERT_EQ(wait_for_section(listed), listed.json());
    const std::string focused = "(document.activeElement && document.activeElement.closest('li') ? "
                                "document.activeElement.closest('li').querySelector('.name').textContent : null)";
    ASSERT_EQ(h().page_value(MAIN, "(Array.from(document.querySelectorAll('#net-hosts button'))[1].focus(), " +
                                       focused + ")"),
              Json("second-app"));
    // The rows drawn now are marked; the 5-second refresh replaces them.
    ASSERT_EQ(h().page_value(MAIN, "(document.querySelectorAll('#net-hosts li').forEach((li) => li.old = true), "
                                   "true)"),
              Json(true));
    ASSERT_TRUE(h().wait_for_page(MAIN, "document.querySelectorAll('#net-hosts li').length === 2 && "
                                        "!document.querySelector('#net-hosts li').old"));
    EXPECT_EQ(h().page_value(MAIN, focused), Json("second-app"));
    EXPECT_EQ(h().page_value(MAIN, "document.activeElement.tagName"), Json("BUTTON"));
}

// The sign-in button hands the link to the system's opener, which the desktop's handler records;
// a link that is not the network's own is refused and shown, and nothing is opened.
TEST_F(PickerNetwork, SignInGoesThroughTheSystemsOpener) {
    network("NeedsLogin", LOGIN);
    const Shown asking = section(
        "This device hasn't joined your network yet. Sign in with your Corvantis account in the browser.", true);
    ASSERT_EQ(wait_for_section(asking), asking.json());
    ASSERT_EQ(h().page_value(MAIN, "(document.getElementById('net-login').click(), true)"), Json(true));
    EXPECT_TRUE(eventually(30s, [&] { return !opened().empty(); })) << "nothing reached the opener";
    EXPECT_EQ(opened(), std::vector<std::string>{LOGIN});
    EXPECT_EQ(error_line(), "");

    // Through a state that looks different, so the button is pressed once the new link is read.
    network("Off");
    ASSERT_EQ(wait_for_section(hidden_section()), hidden_section().json());
    network("NeedsLogin", "https://elsewhere.example/login");
    ASSERT_EQ(wait_for_section(asking), asking.json());
    ASSERT_EQ(h().page_value(MAIN, "(document.getElementById('net-login').click(), true)"), Json(true));
    EXPECT_TRUE(h().wait_for_page(MAIN, "document.getElementById('error').textContent === "
                                        "\"That isn't a Lumenfold network sign-in link\""))
        << error_line();
    EXPECT_EQ(opened(), std::vector<std::string>{LOGIN});
}

// The README's picture of the picker: two hosts used before and a running network with a machine
// on line and one off. Taken only when LUMENFOLD_PICKER_SCREENSHOT names the PNG file to write
// (scripts/picker-screenshot.sh).
TEST_F(PickerNetwork, Screenshot) {
    const char* out = std::getenv("LUMENFOLD_PICKER_SCREENSHOT");
    if (out == nullptr) GTEST_SKIP() << "LUMENFOLD_PICKER_SCREENSHOT names no file";
    for (const char* used : {"http://localhost:4410", "https://studio.example.com"}) {
        ASSERT_TRUE(h().invoke(MAIN, "connect_host", {{"url", used}}).has_value());
        open_picker();
    }
    helper().status(R"({"hosts":[{"name":"studio-pc-app","online":true},{"name":"laptop-app","online":false}]})");
    network("Running");
    ASSERT_TRUE(h().wait_for_page(MAIN, "document.querySelectorAll('#net-hosts li').length === 2 && "
                                        "document.querySelectorAll('#hosts li').length === 2"));
    // Fonts and layout settle before the picture.
    ASSERT_TRUE(
        h().page_value(MAIN, "document.fonts.ready.then(() => new Promise((r) => setTimeout(() => r(true), 300)))"));

    std::promise<bool> written;
    auto done = written.get_future();
    h().on_main([&] {
        WebKitWebView* view = gtk::web_view_of(*h().app().window(MAIN));
        webkit_web_view_get_snapshot(
            view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* promise = static_cast<std::promise<bool>*>(data);
                cairo_surface_t* surface =
                    webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                bool ok = false;
                if (surface != nullptr) {
                    ok = cairo_surface_write_to_png(surface, std::getenv("LUMENFOLD_PICKER_SCREENSHOT")) ==
                         CAIRO_STATUS_SUCCESS;
                    cairo_surface_destroy(surface);
                }
                promise->set_value(ok);
            },
            &written);
    });
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(done.get()) << out;
}

} // namespace

bool own_network_namespace() { return true; }

} // namespace lumenfold::app_test
