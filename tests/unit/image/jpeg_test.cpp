/*
 * Tests encode_jpeg, which turns a BgrxImage into JPEG bytes, by decoding its output with a
 * fixture decoder and by walking the marker segments of its header. A picture of four coloured
 * quadrants is encoded once per suite into static storage shared by the JpegFile tests. Those
 * tests check the colours, the JFIF header, the absence of other application segments, a baseline
 * frame with three components, and the quantisation and Huffman tables. Other tests cover refused
 * sizes and their messages, the widest picture libjpeg takes, a pixel buffer shorter than its
 * size, and that encoding into a used vector gives the same bytes as into a fresh one.
 */
#include "platform/image/jpeg.hpp"
#include "tests/fixtures/decoded_picture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace lumenfold::image {
namespace {

// ITU-T T.81 Annex K.1, in natural (row by row) order.
constexpr std::array<int, 64> annex_k_luminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55, //
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62, //
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92, //
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> annex_k_chrominance = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, //
                                                     24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99, //
                                                     99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, //
                                                     99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Position in natural order of the k-th coefficient of a DQT segment.
constexpr std::array<int, 64> zigzag = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Scales by 40 percent, rounding to nearest, and keeps the result in the 8-bit range 1 to 255. For
// example 16 gives (640 + 50) / 100 = 6, and 99 gives 4010 / 100 = 40.
int scaled(int entry) { return std::clamp((entry * 40 + 50) / 100, 1, 255); }

struct Segment {
    // The second byte of the 0xFF pair that opens the segment.
    std::uint8_t marker;
    std::vector<std::uint8_t> body; // without the length field
};

// The marker segments from SOI up to and including SOS, in file order.
std::vector<Segment> header_segments(const std::vector<std::uint8_t>& file) {
    std::vector<Segment> segments;
    // Anything not starting with the SOI pair gives no segments, so the later tests fail on their
    // size checks instead of indexing into nothing.
    if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) return segments;
    segments.push_back({0xD8, {}});
    std::size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        const std::uint8_t marker = file[at + 1];
        // The big-endian length counts its own two bytes but not the marker, so a length of 16
        // gives a body of 14 bytes, as the JFIF segment has.
        const std::size_t length = std::size_t(file[at + 2]) << 8 | file[at + 3];
        // A length below 2, or one running past the end, stops the walk and keeps the segments
        // read so far.
        if (length < 2 || at + 2 + length > file.size()) break;
        segments.push_back({marker, {file.begin() + long(at + 4), file.begin() + long(at + 2 + length)}});
        at += 2 + length;
        // Entropy-coded data follows SOS and has no length field, so the walk ends there.
        if (marker == 0xDA) break;
    }
    return segments;
}

using lumenfold::testing::decode_jpeg;

struct Rgb {
    int r, g, b;
};

// Four quadrants of known colours, stored B,G,R,X with an X byte that must not matter.
os::BgrxImage quadrants(std::uint32_t width, std::uint32_t height, const std::array<Rgb, 4>& colours) {
    os::BgrxImage image;
    image.reshape(width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Indices 0 and 1 are the top left and right quadrants, and 2 and 3 the bottom ones.
            // In a 320 x 200 picture the pixel at 240, 50 takes colours[1].
            const Rgb& c = colours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
            std::uint8_t* p = &image.data[(std::size_t(y) * width + x) * 4];
            p[0] = std::uint8_t(c.b);
            p[1] = std::uint8_t(c.g);
            p[2] = std::uint8_t(c.r);
            // Varying the fourth byte with position means any use of it as colour would show in
            // the decoded quadrants.
            p[3] = std::uint8_t(x * 7 + y);
        }
    return image;
}

// Every test reads the same encoded file and segments, so no test may change them.
class JpegFile : public ::testing::Test {
protected:
    static constexpr std::array<Rgb, 4> colours{{{230, 20, 20}, {20, 200, 40}, {30, 40, 220}, {250, 250, 250}}};
    static void SetUpTestSuite() {
        ASSERT_TRUE(encode_jpeg(quadrants(320, 200, colours), file));
        segments = header_segments(file);
    }
    // Returns pointers into segments. They stay valid because segments is not changed after
    // SetUpTestSuite.
    static std::vector<const Segment*> all(std::uint8_t marker) {
        std::vector<const Segment*> found;
        for (const auto& s : segments)
            if (s.marker == marker) found.push_back(&s);
        return found;
    }
    static inline std::vector<std::uint8_t> file;
    static inline std::vector<Segment> segments;
};

TEST_F(JpegFile, DecodesToTheSizeAndColours) {
    const auto d = decode_jpeg(file);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->width, 320u);
    EXPECT_EQ(d->height, 200u);
    EXPECT_EQ(d->components, 3u);
    // Each quadrant's centre, far from the colour edges where the DCT rings.
    const std::array<std::pair<unsigned, unsigned>, 4> centres{{{80, 50}, {240, 50}, {80, 150}, {240, 150}}};
    for (std::size_t q = 0; q < 4; ++q) {
        // Decoded samples are packed as R, G, B, so pixel x, y starts at (y * 320 + x) * 3.
        const std::uint8_t* p = &d->rgb[(std::size_t(centres[q].second) * 320 + centres[q].first) * 3];
        // Six levels allow for quantisation and colour conversion losses at a flat area.
        EXPECT_NEAR(p[0], colours[q].r, 6) << "quadrant " << q;
        EXPECT_NEAR(p[1], colours[q].g, 6) << "quadrant " << q;
        EXPECT_NEAR(p[2], colours[q].b, 6) << "quadrant " << q;
    }
    ASSERT_GE(file.size(), 2u);
    // The file must end with the EOI marker.
    EXPECT_EQ(file[file.size() - 2], 0xFF);
    EXPECT_EQ(file[file.size() - 1], 0xD9);
}

TEST_F(JpegFile, StartsWithAJfif102Header) {
    ASSERT_GE(segments.size(), 2u);
    EXPECT_EQ(segments[0].marker, 0xD8);
    ASSERT_EQ(segments[1].marker, 0xE0);
    // Fourteen bytes, matching a length field of 16.
    const std::vector<std::uint8_t> expected{'J', 'F', 'I', 'F', 0, // identifier
                                             1,   2,                // version 1.02
                                             0,                     // no unit
                                             0,   1,   0,   1,      // density 1 x 1
                                             0,   0};               // no thumbnail
    EXPECT_EQ(segments[1].body, expected);
}

TEST_F(JpegFile, CarriesNoOtherApplicationSegments) {
    for (const auto& s : segments) {
        if (s.marker == 0xE0) continue;
        // APP1 to APP15 and COM must be absent; the streamed number tells which APPn turned up.
        EXPECT_FALSE(s.marker >= 0xE1 && s.marker <= 0xEF) << "APP" << (s.marker - 0xE0);
        EXPECT_NE(s.marker, 0xFE) << "comment";
    }
    // Exactly one APP0, the JFIF one.
    EXPECT_EQ(all(0xE0).size(), 1u);
}

TEST_F(JpegFile, IsBaselineWithThreeFullResolutionComponents) {
    // None of the extended, progressive, lossless or arithmetic-coded frame markers may appear.
    for (std::uint8_t other : {0xC1, 0xC2, 0xC3, 0xC9, 0xCA}) EXPECT_TRUE(all(other).empty()) << int(other);
    const auto sof = all(0xC0);
    ASSERT_EQ(sof.size(), 1u);
    const auto& b = sof[0]->body;
    // Six fixed bytes plus three per component: 6 + 3 * 3 = 15.
    ASSERT_EQ(b.size(), 15u);
    EXPECT_EQ(b[0], 8);                 // sample precision
    EXPECT_EQ((b[1] << 8) | b[2], 200); // height
    EXPECT_EQ((b[3] << 8) | b[4], 320); // width
    ASSERT_EQ(b[5], 3);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(b[6 + c * 3], c + 1); // Y, Cb, Cr
        // 0x11 is one horizontal and one vertical sample, so the chroma is not subsampled.
        EXPECT_EQ(b[7 + c * 3], 0x11) << "component " << c;
        // Luminance uses quantisation table 0, and both chroma components use table 1.
        EXPECT_EQ(b[8 + c * 3], c == 0 ? 0 : 1) << "component " << c;
    }
}

TEST_F(JpegFile, QuantisationTablesAreAnnexKScaledBy40Percent) {
    std::map<int, std::array<int, 64>> tables;
    for (const Segment* s : all(0xDB)) {
        const auto& b = s->body;
        // A DQT body may hold several tables, each one byte of precision and id followed by 64
        // entries, 65 bytes in all.
        for (std::size_t at = 0; at + 65 <= b.size(); at += 65) {
            ASSERT_EQ(b[at] >> 4, 0) << "8-bit entries";
            std::array<int, 64> natural{};
            // Entries arrive in zigzag order and are put back at their natural positions so they
            // line up with the Annex K arrays.
            for (int k = 0; k < 64; ++k) natural[zigzag[k]] = b[at + 1 + k];
            // The low four bits are the table id that the frame's components refer to.
            tables[b[at] & 15] = natural;
        }
    }
    ASSERT_EQ(tables.size(), 2u);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(tables[0][i], scaled(annex_k_luminance[i])) << "luminance entry " << i;
        EXPECT_EQ(tables[1][i], scaled(annex_k_chrominance[i])) << "chrominance entry " << i;
    }
}

TEST_F(JpegFile, HuffmanTablesAreTheStandardOnes) {
    // Code-length counts of ITU-T T.81 Annex K.3.
    const std::map<int, std::vector<std::uint8_t>> standard{
        {0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
        {0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
        {0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}},
        {0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}},
    };
    std::map<int, std::vector<std::uint8_t>> found;
    for (const Segment* s : all(0xC4)) {
        const auto& b = s->body;
        std::size_t at = 0;
        // Each DHT table is a class and id byte, 16 code-length counts, then as many symbol values
        // as the counts add up to, which the walk skips.
        while (at + 17 <= b.size()) {
            std::vector<std::uint8_t> counts(b.begin() + long(at + 1), b.begin() + long(at + 17));
            std::size_t values = 0;
            for (auto n : counts) values += n;
            // The key is the class and id byte: 0x00 and 0x01 are the DC tables, 0x10 and 0x11 the
            // AC tables.
            found[b[at]] = counts;
            at += 17 + values;
        }
    }
    // Comparing whole maps also fails on an extra or a missing table.
    EXPECT_EQ(found, standard);
}

TEST(Jpeg, RefusedSizesFailWithTheEncodersText) {
    struct Case {
        std::uint32_t width, height;
        const char* text;
    };
    const Case cases[] = {
        {0, 10, "Cannot encode a JPEG of 0 x 10 pixels: each side must be 1 to 65535 pixels"},
        {10, 0, "Cannot encode a JPEG of 10 x 0 pixels: each side must be 1 to 65535 pixels"},
        {65536, 1, "Cannot encode a JPEG of 65536 x 1 pixels: each side must be 1 to 65535 pixels"},
        {1, 65536, "Cannot encode a JPEG of 1 x 65536 pixels: each side must be 1 to 65535 pixels"},
        // Within the format's limit but above libjpeg's: its own message comes back, and the
        // process goes on.
        {65501, 1, "Maximum supported image dimension is 65500 pixels"},
    };
    for (const auto& c : cases) {
        os::BgrxImage image;
        image.reshape(c.width, c.height);
        // The output starts non-empty; only the status and its text are checked.
        std::vector<std::uint8_t> out{1, 2, 3};
        const auto status = encode_jpeg(image, out);
        ASSERT_FALSE(status) << c.width << " x " << c.height;
        EXPECT_EQ(status.error(), c.text);
    }
}

TEST(Jpeg, LargestSideThatLibjpegTakes) {
    os::BgrxImage image;
    // 65500 is the largest side libjpeg takes, as its message above states, and the file must
    // decode to that width.
    image.reshape(65500, 1);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(encode_jpeg(image, out));
    const auto d = decode_jpeg(out);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->width, 65500u);
}

TEST(Jpeg, ShortPixelBufferIsRefused) {
    os::BgrxImage image;
    image.width = 64;
    image.height = 64;
    // 64 x 64 BGRX pixels need 16384 bytes, and only 100 are given.
    image.data.resize(100);
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(encode_jpeg(image, out));
}

TEST(Jpeg, NoiseOutgrowsTheFirstBufferAndReuseGivesTheSameFile) {
    // Random pixels compress badly, so the file outgrows the first guess at its size and the
    // destination has to grow while libjpeg writes.
    os::BgrxImage image;
    image.reshape(400, 300);
    std::mt19937 random(42);
    for (auto& byte : image.data) byte = std::uint8_t(random());
    std::vector<std::uint8_t> first;
    ASSERT_TRUE(encode_jpeg(image, first));
    // The file must exceed 400 * 300 / 2 + 4096 = 64096 bytes.
    EXPECT_GT(first.size(), std::size_t(400) * 300 / 2 + 4096);
    const auto d = decode_jpeg(first);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->width, 400u);

    // A large vector full of other bytes must end up equal to the fresh result, size included, so
    // the encoder replaces what the vector held.
    std::vector<std::uint8_t> again(10'000'000, 0xAA);
    ASSERT_TRUE(encode_jpeg(image, again));
    EXPECT_EQ(again, first);
}

} // namespace
} // namespace lumenfold::image
