// The host picker's form in the real web view: what it shows for each kind of answer to its probe,
// and that every address form it accepts is probed (no browser-side check stands in the way).

#include "tests/integration/app/host_site.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumenfold::app_test {
namespace {

const std::string UNREACHABLE =
    "Couldn't reach it. Check the address, and that the machine is on and running Lumenfold.";

class PickerForm : public AppTest {
protected:
    // Types `address` into the field and presses Connect; answers what the error line then shows
    // once the page has settled (the Connect button enabled again), or the page's address when
    // the picker was left.
    std::string submit(const std::string& address) {
        EXPECT_EQ(h().page_value(MAIN, "(document.getElementById('url').value = " + js(address) +
                                           ", document.getElementById('go').click(), true)"),
                  Json(true));
        EXPECT_TRUE(h().wait_for_page(MAIN, "location.href !== " + js(PICKER) +
                                                " || (!document.getElementById('go').disabled && "
                                                "document.getElementById('error').textContent !== '')"));
        if (h().url_of(MAIN) != PICKER) return h().url_of(MAIN);
        return h()
            .page_value(MAIN, "document.getElementById('error').textContent")
            .value_or(Json(""))
            .get<std::string>();
    }
};

TEST_F(PickerForm, ShowsWhatTheProbeFound) {
    // Each answer may be read by the picker's origin; one that may not counts as no answer.
    const std::map<std::string, std::string> cors{{"Access-Control-Allow-Origin", "*"}};
    fixtures::HttpServer missing({{"/public-config.json", {404, "text/plain", "not here", cors}}});
    fixtures::HttpServer other(
        {{"/public-config.json", {200, "application/json", R"({"name":"x","resource":""})", cors}}});
    fixtures::HttpServer not_json({{"/public-config.json", {200, "text/html", "<html>hello</html>", cors}}});
    fixtures::HttpServer unreadable({{"/public-config.json", {200, "application/json", R"({"resource":"x"})", {}}}});
    EXPECT_EQ(submit(missing.origin()), "It answered, but not like a Lumenfold host (404).");
    EXPECT_EQ(submit(other.origin()), "It answered, but not like a Lumenfold host.");
    EXPECT_EQ(submit(not_json.origin()), UNREACHABLE);
    EXPECT_EQ(submit(unreadable.origin()), UNREACHABLE);
    EXPECT_EQ(submit(sites().a.origin() + "/some/path"), sites().a.origin() + "/");
}

// A host that takes the connection and never answers: the probe gives up after its time-out.
TEST_F(PickerForm, GivesUpOnAHostThatNeverAnswers) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(fd, 8), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    EXPECT_EQ(submit("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port))), UNREACHABLE);
    close(fd);
}

// A host that sends its headers and then stalls in the body: the probe's limit covers the body
// too, so the picker says so and takes the next address.
TEST_F(PickerForm, GivesUpOnAHostThatStallsInItsBody) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    // Each connection gets the headers and the body's first bytes, then nothing more; the test
    // ends the server by shutting its listener down.
    std::vector<int> clients;
    std::thread server([&] {
        for (int client; (client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            clients.push_back(client);
            char request[4096];
            (void)recv(client, request, sizeof request, 0);
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                     "Access-Control-Allow-Origin: *\r\nContent-Length: 100\r\n\r\n{\"reso";
            (void)send(client, head.data(), head.size(), MSG_NOSIGNAL);
        }
    });
    EXPECT_EQ(submit("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port))), UNREACHABLE);
    EXPECT_EQ(h().page_value(MAIN, "document.getElementById('go').disabled"), Json(false));
    EXPECT_EQ(submit(sites().a.origin()), sites().a.origin() + "/");
    shutdown(listener, SHUT_RDWR);
    server.join();
    close(listener);
    for (int client : clients) close(client);
}

// Every one of these reaches the probe; the field's own validation would have stopped them.
TEST_F(PickerForm, ProbesEveryAddressForm) {
    const auto port = std::to_string(sites().b.port());
    for (const std::string& typed : {"127.0.0.1:" + port, "  127.0.0.1:" + port + "  ", "[::1]:" + port,
                                     "localhost:" + port, "no-such-host.invalid:" + port}) {
        SCOPED_TRACE(typed);
        open_picker();
        const auto shown = submit(typed);
        // Either the host opened or the probe's own message shows: never the field's "Enter a URL".
        EXPECT_TRUE(shown.ends_with(":" + port + "/") || shown.starts_with("Couldn't reach it") ||
                    shown.starts_with("It answered") || shown.starts_with("Use https://"))
            << shown;
    }
}

TEST_F(PickerForm, UsedHostsAreShownOpenedAndForgotten) {
    connect(sites().a.origin(), sites().a.origin());
    open_picker();
    connect(sites().b.origin(), sites().b.origin());
    open_picker();
    const auto rows = "Array.from(document.querySelectorAll('#hosts li')).map((li) => li.textContent)";
    ASSERT_TRUE(h().wait_for_page(MAIN, "document.querySelectorAll('#hosts li').length === 2"));
    EXPECT_EQ(h().page_value(MAIN, "document.getElementById('hosts').hidden"), Json(false));
    EXPECT_EQ(h().page_value(MAIN, rows), Json({sites().a.origin() + "OpenForget", sites().b.origin() + "OpenForget"}));
    // Forget a, then b: the last one hides the list.
    for (int left : {1, 0}) {
        ASSERT_EQ(h().page_value(MAIN, "(Array.from(document.querySelectorAll('#hosts li button'))"
                                       ".find((b) => b.textContent === 'Forget').click(), true)"),
                  Json(true));
        ASSERT_TRUE(
            h().wait_for_page(MAIN, "document.querySelectorAll('#hosts li').length === " + std::to_string(left)));
    }
    EXPECT_EQ(h().page_value(MAIN, "document.getElementById('hosts').hidden"), Json(true));
}

TEST_F(PickerForm, AUsedHostOpensThroughTheProbe) {
    connect(sites().a.origin(), sites().a.origin());
    open_picker();
    ASSERT_TRUE(h().wait_for_page(MAIN, "document.querySelectorAll('#hosts li').length === 1"));
    ASSERT_EQ(h().page_value(MAIN, "(document.querySelector('#hosts li button').click(), true)"), Json(true));
    EXPECT_TRUE(h().wait_for_page(MAIN, "location.href === " + js(sites().a.origin() + "/")));
}

} // namespace
} // namespace lumenfold::app_test
