// hosts.json's reader: any file content gives a list or a failure, and a list it accepts is
// written as a file that reads back as the same list.
#include "src/hosts/host_file.hpp"
#include "tests/fuzz/fuzz_input.hpp"

using namespace lumenfold;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto list = hosts::parse_host_list(fuzz::as_text(data, size));
    if (!list) return 0;
    auto again = hosts::parse_host_list(hosts::write_host_list(*list));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *list);
    return 0;
}
