// Notes as a page sends them to `notify`: any JSON value gives a note or the reader's message.
#include "src/notify/note.hpp"
#include "tests/fuzz/fuzz_input.hpp"

using namespace lumenfold;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = fuzz::as_json(data, size);
    if (!value) return 0;
    auto note = notify::read_desktop_note(*value);
    if (!note) FUZZ_CHECK(!note.error().empty());
    return 0;
}
