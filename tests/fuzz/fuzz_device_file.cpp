// device.json's reader: any file content gives a settings record or none, and a record it accepts
// is written as a file that reads back as the same record and is written again byte for byte.
#include "src/device/device_file.hpp"
#include "tests/fuzz/fuzz_input.hpp"

using namespace lumenfold;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto saved = device::read_saved(fuzz::as_text(data, size));
    if (!saved) return 0;
    const std::string text = device::saved_text(*saved);
    auto again = device::read_saved(text);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *saved);
    FUZZ_CHECK(device::saved_text(*again) == text);
    return 0;
}
