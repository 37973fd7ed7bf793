#pragma once

// The names under which a received file is stored in Downloads: the suggested name made safe,
// and the numbered names tried when it is taken ("report (2).txt").

#include <cstdint>
#include <string>
#include <string_view>

namespace lumenfold::device {

// `name` with each of < > : " / \ | ? * and each control character (U+0000 to U+001F and U+007F
// to U+009F) replaced by "_"; every other character stays. `name` is UTF-8.
std::string safe_file_name(std::string_view name);

// The stem of `safe_name`, " (", n, ")" and, when it has an extension, "." and the extension.
// The split is at the last dot unless that dot comes first; a name ending in a dot has an empty
// extension; the empty name, "." and ".." have neither stem nor extension.
std::string numbered_file_name(std::string_view safe_name, std::uint64_t n);

} // namespace lumenfold::device
