// The URL parser on any text, alone and against a base: it never crashes, and what it writes
// reads back as the same URL.
#include "platform/text/url/url.hpp"
#include "tests/fuzz/fuzz_input.hpp"

using namespace lumenfold;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::as_text(data, size);
    auto url = text::parse_url(text);
    if (url) {
        auto again = text::parse_url(url->href());
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->href() == url->href());
        (void)url->origin().serialize();
    }
    static const auto base = text::parse_url("https://user:pw@example.com:8443/a/b/c?q=1#f");
    auto relative = text::parse_url(text, &*base);
    if (relative) (void)relative->origin().serialize();
    return 0;
}
