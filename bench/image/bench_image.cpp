/*
 * Google Benchmark timings for the stages that turn a screenshot into text: triangle resize of a
 * photo-like picture down to its sent size, JPEG encoding of the resized picture, Base64 of the
 * JPEG bytes, and all three chained. Source and resized pictures are built once per size in
 * function-local caches, so building them is never timed. Most benchmarks make one untimed call
 * first, so their reused buffers already have their size when timing starts. The registrations at
 * the end use 1920x1080 and 3840x2160, with thread counts 1, 2 and 0 where a benchmark takes them.
 */
#include "bench/image/photo_like.hpp"
#include "platform/image/jpeg.hpp"
#include "platform/image/resize.hpp"
#include "platform/text/base64.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lumenfold::bench {
namespace {

// The sent size of a screenshot: the longer side becomes 1568.
std::pair<std::uint32_t, std::uint32_t> sent_size(std::uint32_t width, std::uint32_t height) {
    // The scale is the longer side over 1568 only when that side exceeds 1568; otherwise it is 1.0
    // and the size is kept. For 3840x2160 the scale is 3840/1568 ≈ 2.449, giving 1568x882;
    // 1920x1080 also gives 1568x882.
    const double scale = std::max(width, height) >= 1569 ? std::max(width, height) / 1568.0 : 1.0;
    return {std::uint32_t(std::round(width / scale)), std::uint32_t(std::round(height / scale))};
}

const os::BgrxImage& source(std::uint32_t width, std::uint32_t height) {
    // Keyed by (width, height). try_emplace inserts an empty image only on the first request for a
    // size, and std::map never moves its elements, so returned references stay valid when later
    // sizes are added.
    static std::map<std::pair<std::uint32_t, std::uint32_t>, os::BgrxImage> cache;
    auto [it, fresh] = cache.try_emplace({width, height});
    if (fresh) it->second = photo_like(width, height);
    return it->second;
}

const os::BgrxImage& resized(std::uint32_t width, std::uint32_t height) {
    static std::map<std::pair<std::uint32_t, std::uint32_t>, os::BgrxImage> cache;
    auto [it, fresh] = cache.try_emplace({width, height});
    if (fresh) {
        const auto [w, h] = sent_size(width, height);
        // Resamples from the cached source straight into the new cache entry.
        image::resize_triangle(source(width, height), w, h, it->second);
    }
    return it->second;
}

// Arguments: source width, source height, threads (0 = all cores).
void BM_Resize(benchmark::State& state) {
    const auto width = std::uint32_t(state.range(0)), height = std::uint32_t(state.range(1));
    const auto threads = unsigned(state.range(2));
    const os::BgrxImage& src = source(width, height);
    const auto [w, h] = sent_size(width, height);
    os::BgrxImage dst;
    // dst is kept across iterations, so the loop times resampling without allocation.
    image::resize_triangle(src, w, h, dst, threads); // warm: buffers and weights in place
    for (auto _ : state) {
        image::resize_triangle(src, w, h, dst, threads);
        // Marks the output as used so the optimizer cannot drop the resize.
        benchmark::DoNotOptimize(dst.data.data());
    }
}

// The same with a fresh target every time: what a caller pays for not keeping its buffer.
void BM_ResizeFreshTarget(benchmark::State& state) {
    const auto width = std::uint32_t(state.range(0)), height = std::uint32_t(state.range(1));
    const auto threads = unsigned(state.range(2));
    const os::BgrxImage& src = source(width, height);
    const auto [w, h] = sent_size(width, height);
    for (auto _ : state) {
        os::BgrxImage dst;
        image::resize_triangle(src, w, h, dst, threads);
        benchmark::DoNotOptimize(dst.data.data());
    }
}

void BM_EncodeJpeg(benchmark::State& state) {
    const os::BgrxImage& picture = resized(std::uint32_t(state.range(0)), std::uint32_t(state.range(1)));
    std::vector<std::uint8_t> file;
    // The untimed encode sizes `file`; if it fails, SkipWithError means the timed loop runs no
    // iterations.
    if (!image::encode_jpeg(picture, file)) state.SkipWithError("encode failed");
    for (auto _ : state) {
        benchmark::DoNotOptimize(image::encode_jpeg(picture, file));
    }
    // Reports the size of the last encoded file.
    state.counters["jpeg_bytes"] = double(file.size());
}

void BM_Base64(benchmark::State& state) {
    const os::BgrxImage& picture = resized(std::uint32_t(state.range(0)), std::uint32_t(state.range(1)));
    std::vector<std::uint8_t> file;
    if (!image::encode_jpeg(picture, file)) state.SkipWithError("encode failed");
    std::string text;
    text::base64_encode_into(file, text);
    for (auto _ : state) {
        text::base64_encode_into(file, text);
        benchmark::DoNotOptimize(text.data());
    }
    // Throughput counts JPEG input bytes, not the longer Base64 output.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

// Resize, JPEG and Base64 in a row with every buffer reused, as a running program does them.
void BM_ResizeEncodeBase64(benchmark::State& state) {
    const auto width = std::uint32_t(state.range(0)), height = std::uint32_t(state.range(1));
    const auto threads = unsigned(state.range(2));
    const os::BgrxImage& src = source(width, height);
    const auto [w, h] = sent_size(width, height);
    os::BgrxImage dst;
    std::vector<std::uint8_t> file;
    std::string text;
    const auto once = [&] {
        image::resize_triangle(src, w, h, dst, threads);
        if (!image::encode_jpeg(dst, file)) state.SkipWithError("encode failed");
        text::base64_encode_into(file, text);
    };
    // Warms all three buffers before timing starts.
    once();
    for (auto _ : state) {
        once();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["base64_bytes"] = double(text.size());
}

void screen_sizes(benchmark::internal::Benchmark* b) {
    b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
}

void screen_sizes_and_threads(benchmark::internal::Benchmark* b) {
    // Six argument sets: both sizes for each thread count, in the order 1, 2, 0.
    for (long threads : {1, 2, 0}) b->Args({1920, 1080, threads})->Args({3840, 2160, threads});
    b->ArgNames({"w", "h", "threads"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Resize)->Apply(screen_sizes_and_threads);
// Fresh targets are measured only at 3840x2160, on one thread and on all cores.
BENCHMARK(BM_ResizeFreshTarget)
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 0})
    ->ArgNames({"w", "h", "threads"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeJpeg)->Apply(screen_sizes)->ArgNames({"w", "h"});
BENCHMARK(BM_Base64)->Apply(screen_sizes)->ArgNames({"w", "h"});
BENCHMARK(BM_ResizeEncodeBase64)->Apply(screen_sizes_and_threads);

} // namespace
} // namespace lumenfold::bench

BENCHMARK_MAIN();
