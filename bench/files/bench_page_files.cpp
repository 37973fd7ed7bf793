// Files as the host page moves them: the built program on a private Xvfb, control on, its host
// page calling deviceAction file_read of a 20,000,000-byte file and file_write of the text it got
// back to a device path, each timed by the page (`performance.now()`, call to settled promise).
// Each round also runs coreutils `base64 -w0` and `base64 -d` of the same file, so both sides see
// the same moment of the machine. Then one file_write of 100,000,000 bytes (its text made by the
// page) and one of 500,000,000 bytes, which is refused; after each, the peak memory (VmHWM) of the
// program and of its web process.
//
// Usage: bench_page_files [rounds] [--small: without the large writes]   (run.sh runs it;
// LUMENFOLD_BENCH_PROGRAM=path runs another build of the program, LUMENFOLD_BENCH_PEER=path
// another build beside it, round by round, for a before-and-after)

#include "tests/e2e/app/app_process.hpp"
#include "tests/e2e/app/page_report.hpp"
#include "tests/fixtures/http_server.hpp"
#include "tests/fixtures/xvfb.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using lumenfold::testing::eventually;

// The page waits for "/phase" to name its next step, runs it and reports its figures under the
// step's name.
const char* HOST_PAGE = R"(<!doctype html><html><head><meta charset="utf-8"><title>Bench host</title></head>
<body><script>
(async function () {
  const desktop = window.lumenfoldDesktop;
  const report = (name, value) =>
    fetch("/report?" + name + "=" + encodeURIComponent(JSON.stringify(value)), { cache: "no-store" });
  const act = (action, args) => desktop.deviceAction({ action, args, requester: "bench" });
  let seen = "";
  async function next() {
    for (;;) {
      const text = await (await fetch("/phase", { cache: "no-store" })).text();
      if (text !== seen) return (seen = text);
      await new Promise((done) => setTimeout(done, 3));
    }
  }
  await report("ready", !!(desktop && desktop.deviceAction));
  for (;;) {
    const [step, a, b] = (await next()).split(" ");
    try {
      if (step.startsWith("round")) {
        let t = performance.now();
        const read = await act("file_read", { path: a });
        const read_ms = performance.now() - t;
        t = performance.now();
        await act("file_write", { data: read.data, device_path: b });
        const write_ms = performance.now() - t;
        await report(step, { read_ms, write_ms, chars: read.data.length });
      } else if (step.startsWith("big")) {
        const data = "QUJD".repeat(Math.floor(Number(a) / 3));
        data.charCodeAt(data.length - 1);
        const t = performance.now();
        let error = null;
        try { await act("file_write", { data, device_path: b }); } catch (e) { error = String(e); }
        await report(step, { ms: performance.now() - t, error });
      }
    } catch (error) {
      await report(step, { error: String(error) });
    }
  }
})();
</script></body></html>)";

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// VmHWM of a process in MB, -1 when it cannot be read.
long peak_mb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6) / 1024;
    return -1;
}

// The program's web processes: its children named WebKitWebProcess (the main window's is the
// largest; the banner has one of its own).
std::vector<pid_t> web_processes(pid_t parent) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos || line.find("WebKitWebProces") == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            found.push_back(std::stoi(name));
    }
    return found;
}

std::string memory(pid_t program) {
    std::string text = "program " + std::to_string(peak_mb(program)) + " MB, web processes";
    for (pid_t web : web_processes(program)) text += " " + std::to_string(peak_mb(web)) + " MB";
    return text;
}

// One program with its own home and host, whose page runs the steps it is given.
class Side {
public:
    Side(std::string name, const fs::path& program, const std::string& display)
        : m_name(std::move(name)),
          m_host({{"/", {200, "text/html; charset=utf-8", HOST_PAGE, {}}},
                  {"/phase", {200, "text/plain", "wait", {}}},
                  {"/public-config.json", {200, "application/json", R"({"resource":"bench"})", {}}}}),
          m_app(launch(m_home, m_host, program, display)) {
        m_ready = m_app && eventually(std::chrono::seconds(90),
                                      [&] { return lumenfold::testing::reported(m_host, "ready").has_value(); });
    }
    bool ready() const { return m_ready; }
    const std::string& name() const { return m_name; }
    pid_t pid() const { return m_app->pid(); }

    nlohmann::json step(const std::string& phase) {
        m_host.set("/phase", {200, "text/plain", phase, {}});
        const std::string name = phase.substr(0, phase.find(' '));
        std::optional<std::string> text;
        eventually(std::chrono::seconds(600),
                   [&] { return (text = lumenfold::testing::reported(m_host, name)).has_value(); });
        return text ? nlohmann::json::parse(*text) : nlohmann::json{{"error", "no answer"}};
    }

    std::vector<double> reads, writes, trips;

private:
    // The program with control on and the host chosen, as a user who set it up left it.
    static std::optional<lumenfold::testing::AppProcess> launch(const lumenfold::testing::UserHome& home,
                                                                const lumenfold::fixtures::HttpServer& host,
                                                                const fs::path& program, const std::string& display) {
        fs::create_directories(home.app_config());
        std::ofstream(home.app_config() / "hosts.json")
            << R"({"current":")" << host.origin() << R"(","hosts":[")" << host.origin() << R"("]})";
        std::ofstream(home.app_config() / "device.json") << R"({"id":"bench","name":"PC","enabled":true})";
        return lumenfold::testing::AppProcess::start(program, {}, home, display, home.root / "stdout.txt");
    }

    std::string m_name;
    lumenfold::testing::UserHome m_home = lumenfold::testing::UserHome::make();
    lumenfold::fixtures::HttpServer m_host;
    std::optional<lumenfold::testing::AppProcess> m_app;
    bool m_ready = false;
};

bool same_bytes(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y), {});
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    const bool small = argc > 2 && std::string(argv[2]) == "--small";
    constexpr std::size_t size = 20'000'000;
    auto server = lumenfold::testing::Xvfb::start({});
    if (!server) return std::fprintf(stderr, "Xvfb: %s\n", server.error().c_str()), 1;

    const auto files = lumenfold::testing::UserHome::make();
    const fs::path dir = files.root / "bench";
    fs::create_directories(dir);
    const fs::path input = dir / "input.bin";
    {
        std::string bytes(size, '\0');
        std::mt19937_64 generator(42);
        for (auto& b : bytes) b = static_cast<char>(generator());
        std::ofstream(input, std::ios::binary) << bytes;
    }
    const fs::path written = dir / "written.bin";
    const std::string coreutils = "base64 -w0 '" + input.string() + "' > '" + (dir / "encoded.txt").string() +
                                  "' && base64 -d '" + (dir / "encoded.txt").string() + "' > '" +
                                  (dir / "decoded.bin").string() + "'";

    // LUMENFOLD_BENCH_PEER=path: another build of the program beside this one, its rounds
    // interleaved with this one's, for a before-and-after on the same moments of the machine.
    std::vector<std::unique_ptr<Side>> sides;
    const char* other = std::getenv("LUMENFOLD_BENCH_PROGRAM");
    sides.push_back(
        std::make_unique<Side>("this build", other && *other ? other : LUMENFOLD_PROGRAM, server.value()->display()));
    if (const char* peer = std::getenv("LUMENFOLD_BENCH_PEER"); peer && *peer)
        sides.push_back(std::make_unique<Side>(std::string("peer ") + peer, peer, server.value()->display()));
    for (const auto& side : sides)
        if (!side->ready())
            return std::fprintf(stderr, "%s: the host page did not get ready\n", side->name().c_str()), 1;

    std::vector<double> theirs;
    for (int round = 0; round <= rounds; ++round) {
        for (const auto& side : sides) {
            const auto figures =
                side->step("round" + std::to_string(round) + " " + input.string() + " " + written.string());
            if (figures.contains("error")) return std::fprintf(stderr, "round: %s\n", figures.dump().c_str()), 1;
            if (!same_bytes(input, written))
                return std::fprintf(stderr, "%s: the file written back differs\n", side->name().c_str()), 1;
            if (round == 0) continue; // warm-up
            side->reads.push_back(figures["read_ms"].get<double>());
            side->writes.push_back(figures["write_ms"].get<double>());
            side->trips.push_back(side->reads.back() + side->writes.back());
        }
        const auto start = Clock::now();
        if (std::system(coreutils.c_str()) != 0) return std::fprintf(stderr, "coreutils base64 failed\n"), 1;
        if (round > 0) theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("rounds: %d (after one warm-up), file: %zu bytes, written back byte for byte\n", rounds, size);
    std::printf("coreutils base64 encode + decode: %.0f ms\n", median(theirs));
    for (const auto& side : sides) {
        std::printf("%s: page file_read %.0f ms, file_write %.0f ms, round trip %.0f ms = %.1f x coreutils; peak "
                    "memory %s\n",
                    side->name().c_str(), median(side->reads), median(side->writes), median(side->trips),
                    median(side->trips) / median(theirs), memory(side->pid()).c_str());
    }

    if (small) return 0;
    Side& ours = *sides.front();
    for (const std::size_t bytes : {std::size_t(100'000'000), std::size_t(500'000'000)}) {
        const auto figures =
            ours.step("big" + std::to_string(bytes) + " " + std::to_string(bytes) + " " + written.string());
        std::error_code error;
        const auto on_disk = fs::file_size(written, error);
        std::printf("file_write of %zu bytes: %.0f ms, %s; on disk %ju bytes; peak memory: %s\n", bytes,
                    figures.value("ms", -1.0),
                    figures["error"].is_string() ? ("refused: " + figures["error"].get<std::string>()).c_str()
                                                 : "written",
                    static_cast<std::uintmax_t>(on_disk), memory(ours.pid()).c_str());
    }
    return 0;
}
