#pragma once

#include <string>
#include <string_view>

namespace lumenfold::text {

// `bytes` read as UTF-8, every ill-formed sequence replaced by U+FFFD: one replacement for each
// maximal subpart of a sequence that cannot be completed (Unicode's recommended practice, as the
// WHATWG decoder does it), so a lone or unexpected byte gives one U+FFFD and a truncated
// three-byte character gives one as well. Well-formed text comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

} // namespace lumenfold::text
