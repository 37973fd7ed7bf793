#pragma once

#include <string>
#include <string_view>

// The input facility's own failure texts. They reach the page unchanged, so every backend
// builds them here; the part in parentheses is the backend's detail.
namespace lumenfold::os::input_errors {

inline constexpr std::string_view not_all_sent = "not all input events were sent. they may have been blocked by UIPI";
inline constexpr std::string_view null_byte = "the text contained a null byte";
inline constexpr std::string_view no_empty_keycodes = "there were no empty keycodes that could be used";

inline std::string with_detail(std::string_view head, std::string_view detail) {
    std::string text(head);
    text += "(";
    text += detail;
    text += ")";
    return text;
}

// The system accepted fewer events than were sent, or refused them.
inline std::string simulating_failed(std::string_view detail) {
    return with_detail("simulating input failed: ", detail);
}
inline std::string invalid_input(std::string_view detail) {
    return with_detail("you tried to simulate invalid input: ", detail);
}
inline std::string mapping_failed(std::string_view detail) {
    return with_detail("error when mapping keycode to keysym: ", detail);
}
inline std::string unmapping_failed(std::string_view detail) {
    return with_detail("error when unmapping keysym: ", detail);
}

} // namespace lumenfold::os::input_errors
