// Parses per second over the urltestdata.json inputs (each with its base parsed too, as
// `new URL(input, base)` does), valid and invalid inputs apart, next to node's built-in URL on the
// same inputs: an invalid input costs node an exception, ours a returned error.

#include "platform/text/url/url.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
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
    bool failure = false; // the parse is meant to fail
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
            Input item{entry["input"].get<std::string>(), std::nullopt, entry.value("failure", false)};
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

std::optional<double> node_parses_per_second(const std::string& data, const char* set, double seconds) {
    const std::string command =
        "node " LUMENFOLD_NODE_BENCH " '" + data + "' " + set + " " + std::to_string(seconds) + " 2>/dev/null";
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

struct Figures {
    std::vector<double> ours, node;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

// bench_url [rounds] [seconds]: each round times our parser and node's on the valid inputs, then
// on the invalid ones, one after the other, so that both sides see the same machine load.
int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const double seconds = argc > 2 ? std::max(0.1, std::atof(argv[2])) : 1.0;
    const std::string data = testdata_path();
    const std::vector<Input> all = load_inputs(data);
    if (all.empty()) return 1;
    std::vector<Input> valid, invalid;
    for (const Input& item : all) (item.failure ? invalid : valid).push_back(item);
    std::printf("inputs: %zu valid, %zu invalid (each with its base); %d rounds of %.1f s a side\n", valid.size(),
                invalid.size(), rounds, seconds);

    struct Set {
        const char* name;
        const std::vector<Input>* inputs;
        Figures figures;
    };
    Set sets[] = {{"valid", &valid, {}}, {"invalid", &invalid, {}}};
    bool node_found = true;
    for (int round = 1; round <= rounds; ++round) {
        for (Set& set : sets) {
            const double ours = timed_parses_per_second(*set.inputs, seconds);
            set.figures.ours.push_back(ours);
            const auto node = node_found ? node_parses_per_second(data, set.name, seconds) : std::nullopt;
            if (!node) node_found = false;
            if (node) set.figures.node.push_back(*node);
            std::printf("round %d %-7s lumenfold %6.2f M/s", round, set.name, ours / 1e6);
            if (node) std::printf("  node %6.2f M/s  ratio %5.2f", *node / 1e6, ours / *node);
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    for (const Set& set : sets) {
        const double ours = median(set.figures.ours);
        std::printf("median %-7s lumenfold %6.2f M/s", set.name, ours / 1e6);
        if (!set.figures.node.empty()) {
            const double node = median(set.figures.node);
            std::printf("  node %6.2f M/s  ratio %5.2f", node / 1e6, ours / node);
        } else {
            std::printf("  node not measured (node not found)");
        }
        std::printf("\n");
    }
    return 0;
}
