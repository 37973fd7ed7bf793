// The canonical Base64 decoder: whatever it accepts encodes back to the very same text, and the
// encoding of any bytes decodes back to them.
#include "platform/text/base64.hpp"
#include "tests/fuzz/fuzz_input.hpp"

#include <span>

using namespace lumenfold;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::as_text(data, size);
    auto decoded = text::base64_decode(text);
    if (decoded) FUZZ_CHECK(text::base64_encode(*decoded) == text);

    std::span<const std::uint8_t> bytes(data, size);
    auto round = text::base64_decode(text::base64_encode(bytes));
    FUZZ_CHECK(round.has_value());
    FUZZ_CHECK(std::equal(round->begin(), round->end(), bytes.begin(), bytes.end()));
    return 0;
}
