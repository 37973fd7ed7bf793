#pragma once

#include "platform/result.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace lumenfold::os {

// The clipboard facility's own failure texts. They reach the page after the action's prefix, so
// every backend answers with these.
namespace clipboard_errors {

inline constexpr std::string_view held = "The native clipboard is not accessible due to being held by another party.";
inline constexpr std::string_view not_available =
    "The clipboard contents were not available in the requested format or the clipboard is empty.";
inline constexpr std::string_view not_convertible =
    "The image or the text that was about the be transferred to/from the clipboard could not be converted to the "
    "appropriate format.";
inline constexpr std::string_view cannot_place_detail = "Could not place the specified text to the clipboard";

inline std::string unknown(std::string_view detail) {
    return "Unknown error while interacting with the clipboard: " + std::string(detail);
}

} // namespace clipboard_errors

// The clipboard while one caller holds it open; destroying it closes it.
class OpenClipboard {
public:
    virtual ~OpenClipboard() = default;
    // The clipboard's text as UTF-8, whole: not_available when it holds no text, not_convertible
    // when the text is no valid UTF-8, held when its owner does not hand it over in time.
    virtual Result<std::string> read_text() = 0;
    // Makes `text` the clipboard's text, owned by this program, for every other program to paste.
    virtual Status write_text(std::string_view text) = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Opens the clipboard for this caller alone; fails with `held` while another caller has it
    // open. One attempt: whoever wants to wait retries.
    virtual Result<std::unique_ptr<OpenClipboard>> open() = 0;
};

} // namespace lumenfold::os
