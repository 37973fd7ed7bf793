// The reader of the JSON texts that pages send: it never crashes, and it makes of every text the
// value that the JSON library makes of it, refusing what the library refuses. Aside: a lone
// surrogate's escape, which the library refuses and ours reads as U+FFFD, and a NUL byte, where
// the library stops reading as if the text ended and ours refuses the rest.
#include "platform/text/json_read.hpp"
#include "tests/fuzz/fuzz_input.hpp"

#include <algorithm>

using namespace lumenfold;

namespace {

int depth(const nlohmann::json& value) {
    int deepest = 0;
    if (value.is_structured())
        for (const auto& item : value) deepest = std::max(deepest, depth(item));
    return value.is_structured() ? deepest + 1 : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    const auto ours = text::read_json(text);
    if (ours && ours->lone_surrogates) return 0;
    if (text.find('\0') != std::string_view::npos) {
        FUZZ_CHECK(!ours);
        return 0;
    }
    nlohmann::json theirs;
    bool read = true;
    try {
        theirs = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        read = false;
    }
    // Nesting past our depth is ours alone to refuse.
    if (!ours && read && depth(theirs) > text::MAX_JSON_DEPTH) return 0;
    FUZZ_CHECK(ours.has_value() == read);
    if (ours) FUZZ_CHECK(ours->value == theirs);
    return 0;
}
