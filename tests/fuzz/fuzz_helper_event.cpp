// Lines of the network helper's output: any line gives an event or nothing, and an event moves
// the network status to a state that the pages can be sent.
#include "src/net/helper_event.hpp"
#include "tests/fuzz/fuzz_input.hpp"

using namespace lumenfold;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto event = net::parse_helper_event(fuzz::as_text(data, size));
    if (!event) return 0;
    net::NetworkStatus status;
    (void)net::apply_helper_event(status, *event);
    return 0;
}
