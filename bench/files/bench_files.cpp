// One round on our side: file_read of a 20,000,000-byte file and file_write of its Base64 text to
// a device path, both through dispatch_action. One round on coreutils' side: `base64 -w0` of the
// same file into a file, then `base64 -d` of that into another. The rounds alternate, so both
// sides see the same machine load; the figures are the medians.

#include "platform/fake/fake_backend.hpp"
#include "platform/fake/fake_os.hpp"
#include "src/device/dispatch.hpp"
#include "tests/fixtures/device_app.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace lumenfold;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Sorts its own copy, so callers' vectors keep their order; with an even count it takes the upper
// of the two middle values, e.g. four values give the third smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // The number of measured rounds; the loop runs one more, because round 0 is a warm-up.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    constexpr std::size_t size = 20'000'000;

    fake::FakeBackend backend;
    fake::FakeEnvironment env;
    fake::FakeFolders folders;
    fake::FakeRandom random;
    fake::FakeClock clock;
    os::Os facilities{&env, &folders, &random, &clock, nullptr, nullptr};
    auto app = lumenfold::testing::device_app(backend, facilities);
    if (!app) {
        std::fprintf(stderr, "application: %s\n", app.error().c_str());
        return 1;
    }

    const fs::path dir = folders.root() / "bench";
    fs::create_directories(dir);
    const fs::path input = dir / "input.bin";
    {
        std::string bytes(size, '\0');
        // A fixed seed gives the same bytes on every run, so results compare across runs on
        // identical input.
        std::mt19937_64 generator(42);
        for (auto& b : bytes) b = static_cast<char>(generator());
        std::ofstream(input, std::ios::binary) << bytes;
    }
    // Each path is single-quoted for the shell; encoded.txt and decoded.bin are overwritten every
    // round.
    const std::string coreutils = "base64 -w0 '" + input.string() + "' > '" + (dir / "encoded.txt").string() +
                                  "' && base64 -d '" + (dir / "encoded.txt").string() + "' > '" +
                                  (dir / "decoded.bin").string() + "'";
    const nlohmann::json read_args{{"path", input.string()}};
    const std::string output = (dir / "written.bin").string();

    std::vector<double> ours, theirs;
    // `<=` gives rounds + 1 passes; with the default 9 that is 10 passes, 9 samples, and the
    // median at index 4.
    for (int round = 0; round <= rounds; ++round) {
        auto start = Clock::now();
        auto read = device::dispatch_action(**app, "file_read", read_args);
        if (!read) return std::fprintf(stderr, "file_read: %s\n", read.error().c_str()), 1;
        // Moving the read's "data" avoids copying the Base64 text, about 26,666,668 characters for
        // 20,000,000 bytes (6,666,667 groups of 4), into the write's arguments.
        nlohmann::json write_args{{"data", std::move((*read)["data"])}, {"device_path", output}};
        auto written = device::dispatch_action(**app, "file_write", write_args);
        if (!written) return std::fprintf(stderr, "file_write: %s\n", written.error().c_str()), 1;
        // Our time spans both dispatches, including building the write's JSON arguments.
        const double our_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

        start = Clock::now();
        // std::system starts a shell, so shell startup counts in coreutils' time; a nonzero exit
        // ends the run.
        if (std::system(coreutils.c_str()) != 0) return std::fprintf(stderr, "coreutils base64 failed\n"), 1;
        const double their_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (round == 0) continue; // warm-up: page cache and allocator
        ours.push_back(our_ms);
        theirs.push_back(their_ms);
    }
    // Only the last round's write is checked, and only for length equal to the input's.
    if (fs::file_size(output) != size) return std::fprintf(stderr, "the written file differs in size\n"), 1;

    const double our = median(ours), their = median(theirs);
    std::printf("rounds: %d (after one warm-up), file: %zu bytes\n", rounds, size);
    std::printf("lumenfold file_read + file_write: %.1f ms\n", our);
    std::printf("coreutils base64 encode + decode: %.1f ms\n", their);
    // A ratio above 1 means coreutils took longer than our read and write.
    std::printf("ratio (coreutils / lumenfold, target >= 1): %.2f\n", their / our);
    return 0;
}
