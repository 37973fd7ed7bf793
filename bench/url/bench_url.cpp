// Parses per second over every urltestdata.json input (each with its base parsed too, as
// `new URL(input, base)` does), then the same figure for node's built-in URL, and their ratio.

#include "platform/text/url/url.hpp"

#include <nlohmann/json.hpp>

#ifdef LUMENFOLD_BENCH_GOOGLE
#include <benchmark/benchmark.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using lumenfold::text::parse_url;
using lumenfold::text::Url;

struct Input {
    std::string input;
    std::optional<std::string> base;
};

std::string testdata_path() {
    if (const char* root = std::getenv("LUMENFOLD_TESTDATA")) {
        const std::filesystem::path candidate = std::filesystem::path(root) / "url" / "urltestdata.json";
        if (std::filesystem::exists(candidate)) return candidate.string();
    }
    return LUMENFOLD_SOURCE_DIR "/tests/fixtures/url/urltestdata.json";
}

std::vector<Input> load_inputs(const std::string& path) {
    std::vector<Input> inputs;
    std::ifstream in(path, std::ios::binary);
    try {
        for (const auto& entry : nlohmann::json::parse(in)) {
            if (!entry.is_object()) continue;
            Input item{entry["input"].get<std::string>(), std::nullopt};
            if (entry["base"].is_string()) item.base = entry["base"].get<std::string>();
            inputs.push_back(std::move(item));
        }
    } catch (const nlohmann::json::exception& e) {
        std::cerr << "cannot read " << path << ": " << e.what() << "\n";
    }
    return inputs;
}

// One pass over all inputs; the href is taken as node's side reads `.href`.
size_t parse_all(const std::vector<Input>& inputs) {
    size_t sink = 0;
    for (const Input& item : inputs) {
        std::optional<Url> base;
        if (item.base) {
            auto parsed = parse_url(*item.base);
            if (!parsed) {
                ++sink;
                continue;
            }
            base = std::move(*parsed);
        }
        const auto url = parse_url(item.input, base ? &*base : nullptr);
        sink += url ? url->href().size() : 1;
    }
    return sink;
}

double timed_parses_per_second(const std::vector<Input>& inputs, double seconds) {
    using Clock = std::chrono::steady_clock;
    size_t sink = 0;
    for (int i = 0; i < 50; ++i) sink += parse_all(inputs);
    size_t passes = 0;
    const auto start = Clock::now();
    std::chrono::duration<double> elapsed{};
    do {
        sink += parse_all(inputs);
        ++passes;
        elapsed = Clock::now() - start;
    } while (elapsed.count() < seconds);
    if (sink == 42) std::cout << "\n";
    return static_cast<double>(passes * inputs.size()) / elapsed.count();
}

std::optional<double> node_parses_per_second(const std::string& data) {
    const std::string command = "node " LUMENFOLD_NODE_BENCH " '" + data + "' 2";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    char line[256];
    std::optional<double> result;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        double value = 0;
        if (std::sscanf(line, "node_parses_per_second %lf", &value) == 1) result = value;
    }
    pclose(pipe);
    return result;
}

#ifdef LUMENFOLD_BENCH_GOOGLE
const std::vector<Input>* g_inputs = nullptr;

void BM_ParseUrlTestData(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(parse_all(*g_inputs));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * g_inputs->size()));
}
BENCHMARK(BM_ParseUrlTestData)->MinTime(2.0);

// Keeps the console output and remembers the rate for the comparison line.
class RateReporter : public benchmark::ConsoleReporter {
public:
    RateReporter() : ConsoleReporter(OO_Tabular) {}
    double rate = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto found = run.counters.find("items_per_second");
            if (found != run.counters.end()) rate = found->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};
#endif

} // namespace

int main(int argc, char** argv) {
    const std::string data = testdata_path();
    const std::vector<Input> inputs = load_inputs(data);
    if (inputs.empty()) return 1;
    double ours = 0;
#ifdef LUMENFOLD_BENCH_GOOGLE
    g_inputs = &inputs;
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ours = reporter.rate;
#else
    (void)argc;
    (void)argv;
    ours = timed_parses_per_second(inputs, 2.0);
#endif
    if (ours <= 0) ours = timed_parses_per_second(inputs, 2.0);
    std::printf("inputs: %zu (each with its base)\n", inputs.size());
    std::printf("lumenfold parse_url: %.0f parses/s\n", ours);
    const auto node = node_parses_per_second(data);
    if (!node) {
        std::printf("node URL: not measured (node not found)\n");
        return 0;
    }
    std::printf("node URL:            %.0f parses/s\n", *node);
    std::printf("ratio lumenfold/node: %.2f\n", ours / *node);
    return 0;
}
