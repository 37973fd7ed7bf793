#include "platform/image/resize.hpp"

#include "platform/image/filter_taps.hpp"
#include "platform/image/free_cores.hpp"
#include "platform/image/resize_paths.hpp"
#include "platform/image/worker_pool.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#define LUMENFOLD_RESIZE_AVX2 1
#include <immintrin.h>
#endif

namespace lumenfold::image {

namespace {

// Vertical results keep 7 fractional bits: 255 << 7 still fits the signed 16-bit lanes that the
// horizontal pass multiplies, and the products with 14-bit weights stay within 32 bits.
constexpr int middle_bits = 7;
constexpr int vertical_shift = FilterTaps::weight_bits - middle_bits;
constexpr int horizontal_shift = FilterTaps::weight_bits + middle_bits;

// Fewer rows than this per chunk cost more in hand-over than they save.
constexpr std::uint32_t min_rows_per_chunk = 16;
// Chunks per thread: a thread that starts late or is interrupted leaves its share to the others.
constexpr unsigned chunks_per_seat = 4;
// More threads than this only add hand-over; the pool never grows past it.
constexpr unsigned max_seats = 64;

struct VerticalJob {
    const std::uint8_t* src;
    std::size_t stride;
    std::uint32_t rows;
};

// Two adjacent 14-bit weights as one 32-bit lane, the form a 16-bit multiply-add takes them in.
std::int32_t weight_pair(const std::int16_t* w) {
    return std::int32_t(std::uint16_t(w[0])) | (std::int32_t(w[1]) << 16);
}

// One output row of the vertical pass: every byte of the row (all four channels, which keeps the
// loop free of shuffles) as a weighted sum of the source rows of its window. `rows` is scratch
// for the window's row addresses, `taps.count` long.
void vertical_row(const VerticalJob& job, const FilterTaps& taps, std::uint32_t y, const std::uint8_t** rows,
                  std::int16_t* out) {
    const std::int16_t* w = &taps.weights[std::size_t(y) * taps.count];
    const std::uint32_t first = taps.first[y];
    const std::uint32_t count = taps.count;
    for (std::uint32_t k = 0; k < count; ++k) {
        // Padding taps (weight 0) may lie past the last row; they read the last row instead.
        rows[k] = job.src + std::size_t(std::min(first + k, job.rows - 1)) * job.stride;
    }
    std::size_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi32(1 << (vertical_shift - 1));
    for (; x + 16 <= job.stride; x += 16) {
        __m128i acc0 = bias, acc1 = bias, acc2 = bias, acc3 = bias;
        for (std::uint32_t k = 0; k < count; k += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + x));
            const __m128i pair = _mm_set1_epi32(weight_pair(w + k));
            const __m128i lo = _mm_unpacklo_epi8(a, b);
            const __m128i hi = _mm_unpackhi_epi8(a, b);
            acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), pair));
            acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), pair));
            acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), pair));
            acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), pair));
        }
        const __m128i r01 = _mm_packs_epi32(_mm_srai_epi32(acc0, vertical_shift), _mm_srai_epi32(acc1, vertical_shift));
        const __m128i r23 = _mm_packs_epi32(_mm_srai_epi32(acc2, vertical_shift), _mm_srai_epi32(acc3, vertical_shift));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), r01);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8), r23);
    }
#endif
    for (; x < job.stride; ++x) {
        int acc = 1 << (vertical_shift - 1);
        for (std::uint32_t k = 0; k < count; ++k) acc += w[k] * rows[k][x];
        out[x] = std::int16_t(acc >> vertical_shift);
    }
}

#if defined(LUMENFOLD_RESIZE_AVX2)
// The vertical pass 32 bytes at a time, for processors with AVX2. The arithmetic is the SSE2
// pass's, so both give the same bytes.
__attribute__((target("avx2"))) void vertical_row_avx2(const VerticalJob& job, const FilterTaps& taps, std::uint32_t y,
                                                       const std::uint8_t** rows, std::int16_t* out) {
    const std::int16_t* w = &taps.weights[std::size_t(y) * taps.count];
    const std::uint32_t first = taps.first[y];
    const std::uint32_t count = taps.count;
    for (std::uint32_t k = 0; k < count; ++k) {
        rows[k] = job.src + std::size_t(std::min(first + k, job.rows - 1)) * job.stride;
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bias = _mm256_set1_epi32(1 << (vertical_shift - 1));
    std::size_t x = 0;
    for (; x + 32 <= job.stride; x += 32) {
        __m256i acc0 = bias, acc1 = bias, acc2 = bias, acc3 = bias;
        for (std::uint32_t k = 0; k < count; k += 2) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + x));
            const __m256i pair = _mm256_set1_epi32(weight_pair(w + k));
            const __m256i lo = _mm256_unpacklo_epi8(a, b);
            const __m256i hi = _mm256_unpackhi_epi8(a, b);
            acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), pair));
            acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), pair));
            acc2 = _mm256_add_epi32(acc2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), pair));
            acc3 = _mm256_add_epi32(acc3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), pair));
        }
        // The unpacks work within each 128-bit lane: r01 holds bytes 0-7 and 16-23, r23 bytes
        // 8-15 and 24-31; the permutes put them back in order.
        const __m256i r01 =
            _mm256_packs_epi32(_mm256_srai_epi32(acc0, vertical_shift), _mm256_srai_epi32(acc1, vertical_shift));
        const __m256i r23 =
            _mm256_packs_epi32(_mm256_srai_epi32(acc2, vertical_shift), _mm256_srai_epi32(acc3, vertical_shift));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute2x128_si256(r01, r23, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 16), _mm256_permute2x128_si256(r01, r23, 0x31));
    }
    for (; x < job.stride; ++x) {
        int acc = 1 << (vertical_shift - 1);
        for (std::uint32_t k = 0; k < count; ++k) acc += w[k] * rows[k][x];
        out[x] = std::int16_t(acc >> vertical_shift);
    }
}
#endif

using VerticalRow = void (*)(const VerticalJob&, const FilterTaps&, std::uint32_t, const std::uint8_t**, std::int16_t*);

bool has_avx2() {
#if defined(LUMENFOLD_RESIZE_AVX2)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

VerticalRow vertical_pass(bool avx2) {
#if defined(LUMENFOLD_RESIZE_AVX2)
    if (avx2 && has_avx2()) return vertical_row_avx2;
#endif
    (void)avx2;
    return vertical_row;
}

// One output row of the horizontal pass, from a vertically resampled row of 16-bit values.
// `Count` is the tap count when it is known at compile time (0 when not), so that the common
// small windows unroll completely.
template <std::uint32_t Count>
void horizontal_row(const std::int16_t* in, const FilterTaps& taps, std::uint8_t* out) {
    const std::uint32_t count = Count ? Count : taps.count;
    const std::int16_t* w = taps.weights.data();
    for (std::uint32_t i = 0; i < taps.target_size; ++i, w += count) {
        const std::int16_t* p = in + std::size_t(taps.first[i]) * 4;
#if defined(__SSE2__)
        __m128i acc = _mm_set1_epi32(1 << (horizontal_shift - 1));
        for (std::uint32_t k = 0; k < count; k += 2) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::size_t(k) * 4));
            // b0 b1 g0 g1 r0 r1 x0 x1: each channel's two taps side by side for one multiply-add.
            const __m128i paired = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(paired, _mm_set1_epi32(weight_pair(w + k))));
        }
        const __m128i words = _mm_packs_epi32(_mm_srai_epi32(acc, horizontal_shift), acc);
        const std::uint32_t pixel = std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
        const std::uint32_t opaque = pixel | 0xFF000000u;
        std::memcpy(out + std::size_t(i) * 4, &opaque, 4);
#else
        for (int c = 0; c < 3; ++c) {
            int acc = 1 << (horizontal_shift - 1);
            for (std::uint32_t k = 0; k < count; ++k) acc += w[k] * p[std::size_t(k) * 4 + c];
            out[std::size_t(i) * 4 + c] = std::uint8_t(std::clamp(acc >> horizontal_shift, 0, 255));
        }
        out[std::size_t(i) * 4 + 3] = 255;
#endif
    }
}

using HorizontalRow = void (*)(const std::int16_t*, const FilterTaps&, std::uint8_t*);

HorizontalRow horizontal_for(std::uint32_t count) {
    switch (count) {
    case 2: return horizontal_row<2>;
    case 4: return horizontal_row<4>;
    case 6: return horizontal_row<6>;
    case 8: return horizontal_row<8>;
    default: return horizontal_row<0>;
    }
}

std::atomic<bool> g_prefer_avx2{true};

// Rows per chunk that threads take in turn: enough to make the hand-over cheap, few enough that
// the chunks spread evenly and the last one finishes soon.
std::uint32_t rows_per_chunk(std::uint32_t height, unsigned seats) {
    return std::max(min_rows_per_chunk, height / (seats * chunks_per_seat) + 1);
}

} // namespace

struct Resizer::State {
    FilterTaps vertical;
    FilterTaps horizontal;
    struct SeatScratch {
        std::vector<std::int16_t> middle;      // the vertically resampled row
        std::vector<const std::uint8_t*> rows; // the source rows of the vertical window
    };
    std::vector<SeatScratch> seats;
    os::BgrxImage alias_target;
    WorkerPool pool;

    unsigned seats_for(std::uint32_t height, unsigned threads) const {
        if (threads == 0) threads = free_cores();
        return std::max(1u, std::min({threads, max_seats, height / min_rows_per_chunk}));
    }

    // Weights and scratch for `src_width` x `src_height` to `width` x `height` on `seats` threads.
    void fit(std::uint32_t src_width, std::uint32_t src_height, std::uint32_t width, std::uint32_t height,
             unsigned seat_count) {
        if (vertical.source_size != src_height || vertical.target_size != height)
            make_triangle_taps(src_height, height, vertical);
        if (horizontal.source_size != src_width || horizontal.target_size != width)
            make_triangle_taps(src_width, width, horizontal);
        if (seats.size() < seat_count) seats.resize(seat_count);
        // The horizontal taps may reach `count` pixels past the row's end, with weight 0.
        const std::size_t row_values = (std::size_t(src_width) + horizontal.count) * 4;
        for (unsigned s = 0; s < seat_count; ++s) {
            if (seats[s].middle.size() < row_values) seats[s].middle.assign(row_values, 0);
            if (seats[s].rows.size() < vertical.count) seats[s].rows.resize(vertical.count);
        }
    }

    void resample(const os::BgrxImage& src, std::uint32_t width, std::uint32_t height, os::BgrxImage& dst,
                  unsigned threads) {
        const unsigned seat_count = seats_for(height, threads);
        fit(src.width, src.height, width, height, seat_count);
        dst.reshape(width, height);
        const HorizontalRow horizontal_pass = horizontal_for(horizontal.count);
        const VerticalRow vertical_row = vertical_pass(g_prefer_avx2.load(std::memory_order_relaxed));
        const VerticalJob job{src.data.data(), src.stride(), src.height};
        const std::uint32_t rows = rows_per_chunk(height, seat_count);
        const unsigned chunks = unsigned((height + rows - 1) / rows);
        pool.run(chunks, seat_count - 1, [&](unsigned chunk, unsigned seat) {
            std::int16_t* middle = seats[seat].middle.data();
            const std::uint8_t** window = seats[seat].rows.data();
            const std::uint32_t begin = chunk * rows;
            const std::uint32_t end = std::min(height, begin + rows);
            for (std::uint32_t y = begin; y < end; ++y) {
                vertical_row(job, vertical, y, window, middle);
                horizontal_pass(middle, horizontal, dst.data.data() + std::size_t(y) * dst.stride());
            }
        });
    }
};

namespace detail {

bool resize_has_avx2() { return has_avx2(); }

void resize_prefer_avx2(bool on) { g_prefer_avx2.store(on, std::memory_order_relaxed); }

} // namespace detail

Resizer::Resizer() : m_state(std::make_unique<State>()) {}
Resizer::~Resizer() = default;

void Resizer::prepare(std::uint32_t src_width, std::uint32_t src_height, std::uint32_t width, std::uint32_t height,
                      os::BgrxImage& dst) {
    if (width == 0 || height == 0 || src_width == 0 || src_height == 0) return;
    const unsigned seat_count = m_state->seats_for(height, std::max(1u, std::thread::hardware_concurrency()));
    m_state->fit(src_width, src_height, width, height, seat_count);
    m_state->pool.start(seat_count - 1);
    dst.reshape(width, height);
    // Touching every page now spares the first picture the page faults.
    std::fill(dst.data.begin(), dst.data.end(), std::uint8_t(0));
}

void Resizer::resize(const os::BgrxImage& src, std::uint32_t width, std::uint32_t height, os::BgrxImage& dst,
                     unsigned threads) {
    if (&src == &dst && src.width == width && src.height == height) return;
    const bool has_pixels = src.width > 0 && src.height > 0 && src.data.size() >= src.stride() * src.height;
    if (width == 0 || height == 0 || !has_pixels) {
        // Nothing to sample from (or a buffer shorter than its size claims, which must not be
        // read): black, opaque.
        dst.reshape(width, height);
        for (std::size_t i = 0; i < dst.data.size(); i += 4) {
            dst.data[i] = dst.data[i + 1] = dst.data[i + 2] = 0;
            dst.data[i + 3] = 255;
        }
        return;
    }
    if (src.width == width && src.height == height) {
        dst.reshape(width, height);
        std::memcpy(dst.data.data(), src.data.data(), dst.data.size());
        return;
    }
    if (&src == &dst) {
        m_state->resample(src, width, height, m_state->alias_target, threads);
        // The source's old memory stays behind as the scratch target of the next such call.
        std::swap(dst, m_state->alias_target);
        return;
    }
    m_state->resample(src, width, height, dst, threads);
}

void resize_triangle(const os::BgrxImage& src, std::uint32_t width, std::uint32_t height, os::BgrxImage& dst,
                     unsigned threads) {
    // Each thread resizes with weights and scratch of its own, so resizes never wait for each other.
    thread_local Resizer resizer;
    resizer.resize(src, width, height, dst, threads);
}

} // namespace lumenfold::image
