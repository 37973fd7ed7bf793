// The strict settings-file reader: it never crashes, and a value it accepts, written out again,
// reads back as the same value with its members in the same order.
#include "platform/text/json_strict.hpp"
#include "tests/fuzz/fuzz_input.hpp"

using namespace lumenfold;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = text::parse_strict_json(fuzz::as_text(data, size));
    if (!value) return 0;
    auto again = text::parse_strict_json(value->dump(2));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *value);
    return 0;
}
