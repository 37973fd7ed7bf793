// Key combinations as the key action reads them: any text gives a combination or one of its
// failure texts, never a crash.
#include "src/device/actions/input_keys.hpp"
#include "tests/fuzz/fuzz_input.hpp"

using namespace lumenfold;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(fuzz::as_text(data, size));
    auto combo = device::parse_keys(nlohmann::json{{"keys", text}});
    if (!combo) FUZZ_CHECK(!combo.error().empty());
    return 0;
}
