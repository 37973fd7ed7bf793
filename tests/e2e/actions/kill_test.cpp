// The built program killed (SIGKILL) at random moments while it writes the user's files: a
// file_write over an existing file that its host sends, and device.json, which every start saves.
// Each time the file holds its old content or the whole new one, never a part, and the temporary
// files that the kills leave are gone after the next write or start.

#include <gtest/gtest.h>

#include "tests/e2e/app/app_process.hpp"
#include "tests/e2e/app/desktop.hpp"
#include "tests/e2e/app/page_report.hpp"
#include "tests/fixtures/http_server.hpp"

#include "platform/text/base64.hpp"

#include <nlohmann/json.hpp>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

namespace lumenfold::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int KILLS = 100;
// Bounds the whole loop, so that a machine far slower than expected fails instead of running on.
constexpr auto LOOP_LIMIT = 1200s;

// Watches a folder for the first sign that a file in it is being written.
class WriteWatch {
public:
    explicit WriteWatch(const fs::path& folder) : m_fd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (m_fd >= 0) inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO);
    }
    ~WriteWatch() {
        if (m_fd >= 0) close(m_fd);
    }
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    bool wait(std::chrono::milliseconds limit) {
        pollfd ready{m_fd, POLLIN, 0};
        return m_fd >= 0 && poll(&ready, 1, static_cast<int>(limit.count())) == 1;
    }

private:
    int m_fd;
};

std::string pattern(std::size_t size, char first) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(first + (i * 7 + i / 4093) % 23);
    return bytes;
}

std::vector<std::string> temporaries_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            names.push_back(entry.path().filename().string());
    return names;
}

void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

class KilledWhileWriting : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        // A copy of its own: the loop runs for minutes, and a build meanwhile must not pull the
        // program from under it.
        fs::create_directories(m_program.parent_path());
        fs::copy_file(PROGRAM, m_program);
    }

    // Starts the program with `host` as its one chosen host and control of this computer on.
    std::optional<AppProcess> start_with(const fixtures::HttpServer& host) {
        write_config("hosts.json", host_list_file(host.origin()));
        write_config("device.json", R"({"id":"abc","name":"PC","enabled":true})");
        return start();
    }
    std::optional<AppProcess> start() { return AppProcess::start(m_program, {}, m_home, m_xvfb->display(), m_out); }

    // Kills the program at once; answers whether it ended by that kill.
    static bool kill_now(AppProcess& app) {
        kill(app.pid(), SIGKILL);
        const auto status = app.wait(20s);
        return status == 128 + SIGKILL;
    }

    fs::path m_program = m_home.root / "bin" / "lumenfold";
    std::mt19937 m_random{26};
};

// The host writes 2 MB over a 1.5 MB file of the user's, again and again; the kill comes at a random
// moment in the first 20 ms after the program began to write into the file's folder.
TEST_F(KilledWhileWriting, AFileWrittenOverHoldsTheOldOrTheWholeNewContent) {
    const fs::path folder = m_home.root / "documents";
    fs::create_directories(folder);
    const fs::path target = folder / "report.bin";
    const std::string old_content = pattern(1500 * 1000, 'a');
    const std::string new_content = pattern(2000 * 1000, 'A');
    const std::string data =
        text::base64_encode({reinterpret_cast<const std::uint8_t*>(new_content.data()), new_content.size()});

    const auto host_writing = [&](const std::string& loop) {
        auto routes = host_routes(host_page(R"(
  var data = await (await fetch("/data", { cache: "no-store" })).text();
  )" + loop + R"( await report("written", await act("file_write", { data: data, device_path: )" +
                                            nlohmann::json(target.string()).dump() + R"( }));
)"));
        routes["/data"] = {200, "text/plain", data, {}};
        return routes;
    };
    fixtures::HttpServer host(host_writing("for (;;)"));

    int old_seen = 0, new_seen = 0, kills = 0;
    const auto started = std::chrono::steady_clock::now();
    std::uniform_int_distribution<int> delay_ms(0, 20);
    for (; kills < KILLS && std::chrono::steady_clock::now() - started < LOOP_LIMIT; ++kills) {
        put(target, old_content);
        WriteWatch watch(folder);
        auto app = start_with(host);
        ASSERT_TRUE(app.has_value());
        ASSERT_TRUE(watch.wait(60s)) << "no write began\n" << read_text(m_out);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(m_random)));
        ASSERT_TRUE(kill_now(*app));

        const std::string content = read_text(target);
        if (content == old_content) ++old_seen;
        else if (content == new_content) ++new_seen;
        else
            FAIL() << "kill " << kills << " left " << content.size()
                   << " bytes that are neither the old content nor the new";
    }
    EXPECT_EQ(kills, KILLS) << "the kills took longer than " << LOOP_LIMIT.count() << " s";
    // Both outcomes came up: the kills fell before and after the new content took the file's name.
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);

    // The next write of the file, one that nothing stops, takes away what the killed writes left
    // beside it.
    fixtures::HttpServer once(host_writing(""));
    auto app = start_with(once);
    ASSERT_TRUE(app.has_value());
    ASSERT_TRUE(eventually(60s, [&] { return reported(once, "written").has_value(); })) << read_text(m_out);
    EXPECT_EQ(*reported(once, "written"), R"({"ok":{"device_path":")" + target.string() + R"("}})");
    EXPECT_TRUE(temporaries_in(folder).empty()) << ::testing::PrintToString(temporaries_in(folder));
    EXPECT_TRUE(read_text(target) == new_content);
}

// Every start saves device.json; the kill comes at a random moment in the first 10 ms after the
// save began.
TEST_F(KilledWhileWriting, DeviceJsonHoldsTheOldOrTheWholeNewSettings) {
    const std::string old_text = R"({"enabled":true,"name":"PC","id":"abc"})";
    const std::string new_text = "{\n  \"id\": \"abc\",\n  \"name\": \"PC\",\n  \"enabled\": true\n}";
    fs::create_directories(m_home.app_config());
    const fs::path file = m_home.app_config() / "device.json";

    int old_seen = 0, new_seen = 0, kills = 0, left = 0;
    const auto started = std::chrono::steady_clock::now();
    std::uniform_int_distribution<int> delay_us(0, 10'000);
    for (; kills < KILLS && std::chrono::steady_clock::now() - started < LOOP_LIMIT; ++kills) {
        put(file, old_text);
        WriteWatch watch(m_home.app_config());
        auto app = start();
        ASSERT_TRUE(app.has_value());
        ASSERT_TRUE(watch.wait(60s)) << "no save began\n" << read_text(m_out);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(m_random)));
        ASSERT_TRUE(kill_now(*app));

        const std::string content = read_text(file);
        if (content == old_text) ++old_seen;
        else if (content == new_text) ++new_seen;
        else FAIL() << "kill " << kills << " left device.json as: " << content;
        if (!temporaries_in(m_home.app_config()).empty()) ++left;
    }
    EXPECT_EQ(kills, KILLS) << "the kills took longer than " << LOOP_LIMIT.count() << " s";
    EXPECT_GT(old_seen + new_seen, 0);

    // The next start takes away every temporary file that the kills left.
    auto app = start();
    ASSERT_TRUE(app.has_value());
    ASSERT_TRUE(eventually(60s, [&] {
        return read_text(m_out).find("[app] Lumenfold 0.1.0 started") != std::string::npos;
    })) << read_text(m_out);
    EXPECT_TRUE(temporaries_in(m_home.app_config()).empty())
        << ::testing::PrintToString(temporaries_in(m_home.app_config()));
    EXPECT_TRUE(read_text(file) == new_text) << read_text(file);
    RecordProperty("kills_that_left_a_temporary_file", left);
}

} // namespace
} // namespace lumenfold::testing
