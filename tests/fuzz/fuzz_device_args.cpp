// Device-action arguments as a page sends them: any JSON value reaches the argument readers of
// the input actions and the requester's name without a crash or an undefined operation.
#include "src/device/actions/input_keys.hpp"
#include "src/device/actions/input_rules.hpp"
#include "src/device/dispatch_args.hpp"
#include "src/device/keys_text.hpp"
#include "src/device/map_to_screen.hpp"
#include "src/device/requester.hpp"
#include "tests/fuzz/fuzz_input.hpp"

using namespace lumenfold;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto args = fuzz::as_json(data, size);
    if (!args) return 0;
    (void)device::scroll_amount(*args);
    (void)device::scroll_wheel(*args);
    (void)device::click_button(*args);
    (void)device::click_count(*args);
    (void)device::screen_argument(*args);
    (void)device::parse_keys(*args);
    for (const char* name : {"x", "y", "to_x", "to_y", "amount"}) {
        auto number = device::require_number(*args, name);
        if (number) (void)device::round_to_i32(*number);
    }
    if (auto text = device::text_argument(*args, "text")) {
        for (auto typing : {os::ControlCharacterTyping::KeyOnly, os::ControlCharacterTyping::KeyThenCharacter})
            (void)device::type_events(device::decode_utf8(*text), typing);
    }
    if (auto requester = device::text_argument(*args, "requester")) {
        std::string clean = device::clean_requester(*requester);
        FUZZ_CHECK(device::count_scalars(clean) <= device::REQUESTER_MAX_CHARS);
    }
    return 0;
}
