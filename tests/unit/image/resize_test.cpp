/*
 * Tests resize_triangle, Resizer and free_cores_of by holding the fixed-point, multithreaded and
 * SIMD resize against a plain double-precision triangle filter written here. noise_image gives
 * reproducible random pixels from a seed. reference_weights computes one output sample's
 * normalised weights, and reference_resize runs the filter vertically, then horizontally. The
 * tests check size and closeness across ratios, exact results on constant colour, gradients and a
 * checkerboard, identical bytes across thread counts, concurrent callers, reused targets, the AVX2
 * and SSE2 paths, and the empty and short-buffer cases.
 */
#include "platform/image/free_cores.hpp"
#include "platform/image/resize.hpp"
#include "platform/image/resize_paths.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace lumenfold::image {
namespace {

os::BgrxImage noise_image(std::uint32_t width, std::uint32_t height, unsigned seed) {
    os::BgrxImage image;
    image.reshape(width, height);
    std::mt19937 random(seed);
    // The fourth byte is random too, so tests can see whether a resize copies it or sets it.
    for (auto& byte : image.data) byte = std::uint8_t(random());
    return image;
}

// The filter computed plainly in double precision, straight from its definition, to hold the
// fixed-point passes against.
std::vector<double> reference_weights(std::uint32_t n, std::uint32_t m, std::uint32_t i, std::int64_t& first) {
    // When shrinking, the tent widens to the ratio so every source pixel is covered; when
    // enlarging, it stays one pixel wide. For n = 64, m = 32, i = 5 the ratio is 2 and the centre
    // 10.5, so j = 9 to 12 get 0.25, 0.75, 0.75, 0.25.
    const double ratio = double(n) / m;
    const double support = std::max(1.0, ratio);
    // The output pixel centre i + 0.5 maps to source coordinate (i + 0.5) * ratio, less 0.5 so
    // that source pixels are indexed by their centres.
    const double centre = (i + 0.5) * ratio - 0.5;
    std::vector<double> weights;
    first = -1;
    double sum = 0;
    for (std::int64_t j = 0; j < std::int64_t(n); ++j) {
        const double w = 1.0 - std::abs(double(j) - centre) / support;
        // Weights at or below zero lie outside the tent. Near an edge, taps past the image are
        // never generated, so normalising shares their weight among the remaining ones.
        if (w <= 0) continue;
        // first is the source index of weights[0]; callers add k to it.
        if (first < 0) first = j;
        weights.push_back(w);
        sum += w;
    }
    // Normalising makes the weights sum to one, so a constant input stays constant. In the example
    // above they become 1/8, 3/8, 3/8, 1/8.
    for (double& w : weights) w /= sum;
    return weights;
}

std::vector<double> reference_resize(const os::BgrxImage& src, std::uint32_t width, std::uint32_t height) {
    // middle holds the vertically filtered picture at source width and target height, three
    // doubles per pixel. The fourth byte is not modelled.
    std::vector<double> middle(std::size_t(src.width) * height * 3, 0.0);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::int64_t first = 0;
        const auto w = reference_weights(src.height, height, y, first);
        for (std::uint32_t x = 0; x < src.width; ++x)
            for (int c = 0; c < 3; ++c)
                for (std::size_t k = 0; k < w.size(); ++k)
                    middle[(std::size_t(y) * src.width + x) * 3 + c] +=
                        w[k] * src.data[((std::size_t(first) + k) * src.width + x) * 4 + c];
    }
    std::vector<double> out(std::size_t(width) * height * 3, 0.0);
    for (std::uint32_t x = 0; x < width; ++x) {
        std::int64_t first = 0;
        const auto w = reference_weights(src.width, width, x, first);
        for (std::uint32_t y = 0; y < height; ++y)
            for (int c = 0; c < 3; ++c)
                for (std::size_t k = 0; k < w.size(); ++k)
                    out[(std::size_t(y) * width + x) * 3 + c] +=
                        w[k] * middle[(std::size_t(y) * src.width + std::size_t(first) + k) * 3 + c];
    }
    return out;
}

struct SizeCase {
    std::uint32_t src_width, src_height, width, height;
};

// Lets gtest print a case by its sizes instead of its raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.src_width << "x" << c.src_height << " to " << c.width << "x" << c.height;
}

class ResizeSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(ResizeSizes, MatchesThePlainFilterWithinOneLevel) {
    const auto [sw, sh, w, h] = GetParam();
    // The seed comes from the sizes, so each case has its own but reproducible noise.
    const os::BgrxImage src = noise_image(sw, sh, sw * 31 + sh);
    os::BgrxImage dst;
    resize_triangle(src, w, h, dst);
    ASSERT_EQ(dst.width, w);
    ASSERT_EQ(dst.height, h);
    ASSERT_EQ(dst.data.size(), std::size_t(w) * h * 4);
    const auto expected = reference_resize(src, w, h);
    double worst = 0;
    for (std::size_t p = 0; p < std::size_t(w) * h; ++p) {
        // Tracks the worst absolute difference over the three colour bytes. The fixed-point result
        // must come within one level of the exact value.
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(dst.data[p * 4 + c] - expected[p * 3 + c]));
        // Resized pixels must carry 255 in the fourth byte.
        ASSERT_EQ(dst.data[p * 4 + 3], 255) << "pixel " << p;
    }
    EXPECT_LE(worst, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResizeSizes,
                         testing::Values(SizeCase{1569, 900, 1568, 899}, // barely smaller
                                         SizeCase{97, 61, 40, 25},       // uneven ratios
                                         SizeCase{64, 48, 32, 24},       // exactly half
                                         SizeCase{50, 40, 50, 13},       // height only
                                         SizeCase{50, 40, 17, 40},       // width only
                                         SizeCase{7, 5, 3, 2},           // tiny, narrower than a SIMD step
                                         SizeCase{9, 6, 23, 14},         // enlarged
                                         SizeCase{300, 200, 1, 1}));     // everything into one pixel

TEST(Resize, FourKToTheSentSizeMatchesThePlainFilter) {
    // The size a 4K screenshot is sent at: full source, compared on a sample of rows to stay quick.
    const os::BgrxImage src = noise_image(3840, 2160, 7);
    os::BgrxImage dst;
    resize_triangle(src, 1568, 882, dst);
    ASSERT_EQ(dst.width, 1568u);
    ASSERT_EQ(dst.height, 882u);
    // Rows and columns at both edges and one inside, where the tent is cut off or whole.
    for (std::uint32_t y : {0u, 1u, 440u, 880u, 881u}) {
        std::int64_t row_first = 0;
        const auto wy = reference_weights(2160, 882, y, row_first);
        for (std::uint32_t x : {0u, 1u, 777u, 1566u, 1567u}) {
            std::int64_t col_first = 0;
            const auto wx = reference_weights(3840, 1568, x, col_first);
            for (int c = 0; c < 3; ++c) {
                double value = 0;
                // The filter is separable, so the two-dimensional weight is the product of the row
                // and column weights.
                for (std::size_t a = 0; a < wy.size(); ++a)
                    for (std::size_t b = 0; b < wx.size(); ++b)
                        value += wy[a] * wx[b] *
                                 src.data[((std::size_t(row_first) + a) * 3840 + std::size_t(col_first) + b) * 4 + c];
                EXPECT_LE(std::abs(dst.data[(std::size_t(y) * 1568 + x) * 4 + c] - value), 1.0)
                    << "at " << x << "," << y;
            }
        }
    }
}

TEST(Resize, UnchangedSizeCopiesEveryByte) {
    // With the size unchanged the source bytes must come back as they are, whereas the resized
    // cases expect 255 in the fourth byte.
    const os::BgrxImage src = noise_image(1568, 882, 3);
    os::BgrxImage dst;
    resize_triangle(src, 1568, 882, dst);
    EXPECT_EQ(dst.width, 1568u);
    EXPECT_EQ(dst.height, 882u);
    EXPECT_EQ(dst.data, src.data); // the fourth byte included
}

TEST(Resize, ConstantColourStaysExact) {
    os::BgrxImage src;
    src.reshape(333, 211);
    for (std::size_t i = 0; i < src.data.size(); i += 4) {
        src.data[i] = 12;
        src.data[i + 1] = 200;
        src.data[i + 2] = 255;
        // A fourth byte of 0 in the source shows that resized output sets it to 255 rather than
        // averaging it.
        src.data[i + 3] = 0;
    }
    // A shrink, one column less, and an enlargement.
    for (const auto& [w, h] : {std::pair{100u, 64u}, std::pair{332u, 211u}, std::pair{500u, 300u}}) {
        os::BgrxImage dst;
        resize_triangle(src, w, h, dst);
        for (std::size_t i = 0; i < dst.data.size(); i += 4) {
            ASSERT_EQ(dst.data[i], 12);
            ASSERT_EQ(dst.data[i + 1], 200);
            ASSERT_EQ(dst.data[i + 2], 255);
            ASSERT_EQ(dst.data[i + 3], 255);
        }
    }
}

TEST(Resize, HorizontalGradientStaysMonotonic) {
    os::BgrxImage src;
    src.reshape(1024, 16);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 1024; ++x)
            for (int c = 0; c < 3; ++c) src.data[(std::size_t(y) * 1024 + x) * 4 + c] = std::uint8_t(x / 4);
    os::BgrxImage dst;
    resize_triangle(src, 377, 7, dst);
    for (std::uint32_t y = 0; y < 7; ++y)
        for (std::uint32_t x = 1; x < 377; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(dst.data[(std::size_t(y) * 377 + x - 1) * 4 + c],
                          dst.data[(std::size_t(y) * 377 + x) * 4 + c])
                    << "at " << x << "," << y;
    // The ends must stay near the extremes, within 2 of 0 and of 255.
    EXPECT_LE(dst.data[0], 2);
    EXPECT_GE(dst.data[376 * 4], 253);
}

TEST(Resize, HalvingACheckerboardAveragesToGrey) {
    // With a ratio of 2 each output pixel weighs four source pixels per axis as 1/8, 3/8, 3/8,
    // 1/8, so away from the edges black and white squares of one pixel come out as 127 or 128.
    os::BgrxImage src;
    src.reshape(64, 64);
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x)
            for (int c = 0; c < 4; ++c) src.data[(std::size_t(y) * 64 + x) * 4 + c] = ((x + y) & 1) ? 255 : 0;
    os::BgrxImage dst;
    resize_triangle(src, 32, 32, dst);
    // Edge rows and columns are skipped, since there the tent is cut and the weights renormalised.
    for (std::uint32_t y = 1; y < 31; ++y)
        for (std::uint32_t x = 1; x < 31; ++x)
            for (int c = 0; c < 3; ++c) {
                const int v = dst.data[(std::size_t(y) * 32 + x) * 4 + c];
                ASSERT_TRUE(v == 127 || v == 128) << v << " at " << x << "," << y;
            }
}

TEST(Resize, ThreadCountDoesNotChangeTheBytes) {
    const os::BgrxImage src = noise_image(1920, 1080, 11);
    os::BgrxImage one, four, all;
    resize_triangle(src, 1568, 882, one, 1);
    resize_triangle(src, 1568, 882, four, 4);
    // A thread count of 0 takes the free cores.
    resize_triangle(src, 1568, 882, all, 0);
    EXPECT_EQ(one.data, four.data);
    EXPECT_EQ(one.data, all.data);
}

TEST(Resize, ConcurrentResizesRunSideBySideWithTheSameBytes) {
    // Two pictures of different sizes resized at once, over and over, by free functions and by
    // resizers of their own, on every thread count: each must come out as it does alone.
    const os::BgrxImage a = noise_image(1920, 1080, 21);
    const os::BgrxImage b = noise_image(1280, 1024, 22);
    os::BgrxImage expected_a, expected_b;
    resize_triangle(a, 1568, 882, expected_a, 1);
    // b goes to 1960 x 1254, from 1568 * 1280 / 1024 and 1568 * 1024 / 1280 rounded down, which
    // enlarges it.
    resize_triangle(b, 1568 * 1280 / 1024, 1568 * 1024 / 1280, expected_b, 1);

    // Atomic because four threads count mismatches at once.
    std::atomic<int> wrong{0};
    auto run = [&](const os::BgrxImage& src, std::uint32_t w, std::uint32_t h, const os::BgrxImage& expected,
                   bool own) {
        // Each thread has its own Resizer and dst; only the source and expected images are shared,
        // and they are only read.
        Resizer resizer;
        os::BgrxImage dst;
        for (unsigned round = 0; round < 12; ++round) {
            const unsigned threads = round % 4; // 0 = the free cores
            if (own) resizer.resize(src, w, h, dst, threads);
            else resize_triangle(src, w, h, dst, threads);
            if (dst.data != expected.data) ++wrong;
        }
    };
    std::vector<std::thread> threads;
    for (bool own : {false, true}) {
        // std::cref passes the images by reference; std::thread would otherwise copy them.
        threads.emplace_back(run, std::cref(a), 1568u, 882u, std::cref(expected_a), own);
        threads.emplace_back(run, std::cref(b), expected_b.width, expected_b.height, std::cref(expected_b), own);
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Resize, PreparedResizerGivesTheSameBytes) {
    const os::BgrxImage src = noise_image(1000, 700, 31);
    os::BgrxImage expected, dst;
    resize_triangle(src, 640, 448, expected);
    Resizer resizer;
    // prepare sets up the target for these sizes before the first resize; here it must already
    // give dst its width.
    resizer.prepare(1000, 700, 640, 448, dst);
    EXPECT_EQ(dst.width, 640u);
    resizer.resize(src, 640, 448, dst);
    EXPECT_EQ(dst.data, expected.data);
}

TEST(FreeCores, OthersRunningTakeTheirCores) {
    struct Case {
        unsigned cores, running, free;
    };
    // `running` counts the caller.
    for (const Case& c : std::vector<Case>{
             {8, 1, 8}, {8, 0, 8}, {8, 3, 6}, {8, 8, 1}, {8, 9, 1}, {8, 40, 1}, {1, 1, 1}, {1, 5, 1}, {0, 1, 1}}) {
        // In these cases the free count is the cores less the others running, never below one. For
        // example, 8 cores with 3 running leaves 8 - 2 = 6, and running 0 counts as the caller
        // alone.
        EXPECT_EQ(free_cores_of(c.cores, c.running), c.free) << c.cores << " cores, " << c.running << " running";
    }
    const unsigned now = free_cores();
    EXPECT_GE(now, 1u);
    // The live value lies between one and the hardware thread count, or is one where that count is
    // reported as 0.
    EXPECT_LE(now, std::max(1u, std::thread::hardware_concurrency()));
}

TEST(Resize, Sse2AndAvx2PassesGiveTheSameBytes) {
    if (!detail::resize_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    // Widths whose rows end in every remainder of the 32- and 16-byte steps.
    for (std::uint32_t width : {1920u, 1921u, 1923u, 1926u, 13u}) {
        const os::BgrxImage src = noise_image(width, 301, width);
        os::BgrxImage fast, portable;
        // Width 1920, for example, goes to 1281 x 123.
        resize_triangle(src, width * 2 / 3 + 1, 123, fast, 1);
        // Turns the AVX2 path off for one call and back on right after, so later tests run with it
        // preferred again.
        detail::resize_prefer_avx2(false);
        resize_triangle(src, width * 2 / 3 + 1, 123, portable, 1);
        detail::resize_prefer_avx2(true);
        EXPECT_EQ(fast.data, portable.data) << "width " << width;
    }
}

TEST(Resize, ReusedTargetAndChangingSizesGiveFreshResults) {
    // The cached weights and scratch rows must follow each call's sizes, whatever came before.
    const os::BgrxImage big = noise_image(640, 480, 5);
    const os::BgrxImage small = noise_image(200, 100, 6);
    os::BgrxImage expected_big, expected_small;
    resize_triangle(big, 300, 200, expected_big);
    resize_triangle(small, 90, 45, expected_small);

    os::BgrxImage dst;
    // Writing the small result into a target that held the big one must give the same bytes as a
    // fresh target, and so must the reverse.
    resize_triangle(big, 300, 200, dst);
    resize_triangle(small, 90, 45, dst);
    EXPECT_EQ(dst.data, expected_small.data);
    resize_triangle(big, 300, 200, dst);
    EXPECT_EQ(dst.data, expected_big.data);
}

TEST(Resize, SourceAsItsOwnTarget) {
    os::BgrxImage image = noise_image(120, 80, 9);
    os::BgrxImage expected;
    // The expected result is made first, before image is overwritten by its own resize.
    resize_triangle(image, 50, 30, expected);
    resize_triangle(image, 50, 30, image);
    EXPECT_EQ(image.width, 50u);
    EXPECT_EQ(image.height, 30u);
    EXPECT_EQ(image.data, expected.data);
}

TEST(Resize, EmptyTargetAndEmptySource) {
    const os::BgrxImage src = noise_image(10, 10, 1);
    os::BgrxImage dst;
    // A zero width gives an empty target, whatever the height.
    resize_triangle(src, 0, 5, dst);
    EXPECT_EQ(dst.width, 0u);
    EXPECT_TRUE(dst.data.empty());

    const os::BgrxImage empty;
    // An empty source gives black pixels with 255 in the fourth byte: 3 x 2 x 4 = 24 bytes.
    resize_triangle(empty, 3, 2, dst);
    ASSERT_EQ(dst.data.size(), 24u);
    for (std::size_t i = 0; i < dst.data.size(); ++i) EXPECT_EQ(dst.data[i], i % 4 == 3 ? 255 : 0);

    // A buffer shorter than its stated size is never read.
    os::BgrxImage short_buffer;
    short_buffer.width = 100;
    short_buffer.height = 100;
    // The 16 bytes hold 200, so a first output byte of 0 shows the buffer was handled like an
    // empty source.
    short_buffer.data.resize(16, 200);
    resize_triangle(short_buffer, 10, 10, dst);
    EXPECT_EQ(dst.data[0], 0);
}

} // namespace
} // namespace lumenfold::image
