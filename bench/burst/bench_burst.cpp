// What a burst of concurrent device actions costs the process in memory, and what it keeps. The
// application runs on the fake backend with a 1920×1080 screen; N screenshot actions are started
// at once through the device-action command's own path (the blocking pool), as a page that fires
// them without waiting would. Resident memory is read from /proc/self/status before the burst,
// at its peak, and after the pool has gone idle.

#include "platform/fake/fake_backend.hpp"
#include "platform/fake/fake_os.hpp"
#include "platform/fake/fake_screens.hpp"
#include "src/device/device.hpp"
#include "src/device/device_action.hpp"
#include "tests/fixtures/device_app.hpp"

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace lumenfold;
using namespace std::chrono_literals;

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM").
double status_mib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
    return -1;
}

std::size_t threads() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Runs `count` screenshot actions at once and waits for every answer; false when one failed.
bool burst(shell::App& app, int count) {
    std::mutex mutex;
    std::condition_variable answered;
    int left = count;
    bool all_good = true;
    for (int i = 0; i < count; ++i)
        device::device_action(app, "screenshot", nlohmann::json::object(), "bench", [&](Result<shell::Answer> answer) {
            std::lock_guard lock(mutex);
            all_good = all_good && answer.has_value();
            if (!answer) std::fprintf(stderr, "screenshot failed: %s\n", answer.error().c_str());
            if (--left == 0) answered.notify_all();
        });
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return left == 0; });
    return all_good;
}

// RSS, threads, and what the allocator counts as in use and as held free.
void report(const char* when) {
    const struct mallinfo2 heap = mallinfo2();
    std::printf("%-30s RSS %7.1f MiB  in use %7.1f MiB  free in heap %7.1f MiB  threads %4zu\n", when,
                status_mib("VmRSS"), static_cast<double>(heap.uordblks + heap.hblkhd) / 1048576.0,
                static_cast<double>(heap.fordblks) / 1048576.0, threads());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const int actions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;

    fake::FakeBackend backend;
    fake::FakeEnvironment env;
    fake::FakeFolders folders;
    fake::FakeRandom random;
    fake::FakeClock clock;
    fake::FakeScreenSystem screens({fake::FakeMonitor{1, true, {0, 0, 1920, 1080}, {}, {}}});
    os::Os facilities;
    facilities.env = &env;
    facilities.folders = &folders;
    facilities.random = &random;
    facilities.clock = &clock;
    facilities.screens = &screens;
    auto device = std::make_shared<device::Device>();
    device->saved.enabled = true;
    auto built = lumenfold::testing::device_app(backend, facilities, device);
    if (!built) {
        std::fprintf(stderr, "application: %s\n", built.error().c_str());
        return 1;
    }
    shell::App& app = **built;

    // One action first: what every later one reuses (the pool's first thread, the encoder) is
    // counted in the figure before the burst.
    if (!burst(app, 1)) return 2;
    std::this_thread::sleep_for(1s);
    report("after one action");
    const double before = status_mib("VmRSS");

    const auto start = std::chrono::steady_clock::now();
    if (!burst(app, actions)) return 2;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d concurrent screenshots answered in %.2f s; peak RSS %.1f MiB\n", actions, seconds,
                status_mib("VmHWM"));
    report("all answered");
    for (const auto wait : {2s, 13s}) {
        std::this_thread::sleep_for(wait);
        report(("then " + std::to_string(wait.count()) + " s later").c_str());
    }
    std::printf("kept after the burst: %+.1f MiB\n", status_mib("VmRSS") - before);
    // What a trim now would still give back: memory held free by the allocator, not by us.
    malloc_trim(0);
    report("after one more malloc_trim");
    return 0;
}
