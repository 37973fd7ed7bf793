#include "src/device/actions/run_output.hpp"

#include "platform/text/utf8_lossy.hpp"

namespace lumenfold::device {

std::string clip_output(std::string_view bytes) {
    std::string text = text::utf8_lossy(bytes);
    if (text.size() <= OUTPUT_LIMIT) return text;
    std::size_t cut = OUTPUT_LIMIT;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    text += CUT_MARK;
    return text;
}

} // namespace lumenfold::device
