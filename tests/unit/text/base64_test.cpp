/*
 * Checks base64_encode, base64_encode_into and base64_decode against fixed vectors, all 256 byte
 * values and random round trips. It also checks that the decoder refuses every form but the
 * canonical one, returning an exact error text for each. Decoding returns an expected-like value
 * whose error() holds that text, and the tests compare those texts verbatim.
 */
#include "platform/text/base64.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace lumenfold::text {
namespace {

// Copies the characters of a text into bytes, so the plain side of a vector can be compared with
// decoded output.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64_encode(bytes_of(plain)), encoded);
        const auto decoded = base64_decode(encoded);
        ASSERT_TRUE(decoded) << encoded << ": " << decoded.error();
        EXPECT_EQ(*decoded, bytes_of(plain));
    }
}

// 256 bytes are 85 full groups plus one byte, so the text ends with two padding signs. The pair
// 0xFB 0xFF is the input that yields both symbols 62 and 63.
TEST(Base64, EveryByteValueAndBothHighSymbols) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = std::uint8_t(i);
    const std::string text = base64_encode(all);
    EXPECT_EQ(text.substr(0, 8), "AAECAwQF");
    EXPECT_EQ(text.substr(text.size() - 8), "/P3+/w==");
    EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
    EXPECT_EQ(*base64_decode(text), all);
}

TEST(Base64, RoundTripOfRandomBytesOfEveryShortLength) {
    std::mt19937 random(1234);
    // The prefilled string shows that base64_encode_into replaces the target's old content instead
    // of appending to it.
    std::string reused = "leftover text that must be replaced";
    for (std::size_t length = 0; length <= 100; ++length) {
        std::vector<std::uint8_t> bytes(length);
        for (auto& b : bytes) b = std::uint8_t(random());
        base64_encode_into(bytes, reused);
        // Every 3 bytes, or part of 3, become 4 symbols: length 4 gives (4 + 2) / 3 * 4 = 8.
        EXPECT_EQ(reused.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(reused, base64_encode(bytes));
        EXPECT_EQ(reused.find_first_of("\r\n"), std::string::npos);
        const auto decoded = base64_decode(reused);
        ASSERT_TRUE(decoded) << reused;
        EXPECT_EQ(*decoded, bytes) << "length " << length;
    }
}

TEST(Base64, DecoderAcceptsOnlyTheCanonicalForm) {
    // Symbol errors come before length and padding errors. The length in a message counts symbols
    // before the trailing '=', so Z=== reports 1. A last symbol must leave zero bits unused: in
    // Zh== the 'h' decodes as 0b00100001, whose low 4 bits, dropped by the two padding signs, are
    // not zero.
    const std::pair<const char*, const char*> cases[] = {
        {"Zm9v YmFy", "Invalid symbol 32, offset 4."},
        {"Zm9v\nYmFy", "Invalid symbol 10, offset 4."},
        {"Zm9-", "Invalid symbol 45, offset 3."},
        {"Zm==\xC3\xA9", "Invalid symbol 195, offset 4."}, // a bad byte counts ahead of bad padding
        {"Z", "Invalid input length: 1"},
        {"Zm9vY", "Invalid input length: 5"},
        {"Z===", "Invalid input length: 1"},
        {"Zg", "Invalid padding"}, // padding missing
        {"Zm8", "Invalid padding"},
        {"Zg=", "Invalid padding"},
        {"Zm9v====", "Invalid padding"}, // superfluous
        {"Zm8==", "Invalid padding"},
        {"Zg==Zg==", "Invalid padding"}, // misplaced
        {"Z=g=", "Invalid padding"},
        {"Zh==", "Invalid last symbol 0x68 ('h') at offset 1, decoded as 0b00100001."},
        {"Zm9=", "Invalid last symbol 0x39 ('9') at offset 2, decoded as 0b00111101."},
        {"Zm+=", "Invalid last symbol 0x2b ('+') at offset 2, decoded as 0b00111110."},
    };
    for (const auto& [text, error] : cases) {
        const auto decoded = base64_decode(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error(), error) << text;
    }
}

} // namespace
} // namespace lumenfold::text
