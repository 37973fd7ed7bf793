#pragma once

#include <string>
#include <string_view>

namespace lumenfold::text {

// `text` with every occurrence of `from` (not empty) replaced by `to`, left to right; what a
// replacement puts in is not searched again.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

} // namespace lumenfold::text
