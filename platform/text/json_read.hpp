#pragma once

#include "platform/result.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace lumenfold::text {

struct ReadJson {
    nlohmann::json value;
    // An escape of a lone UTF-16 surrogate was read as U+FFFD. Page strings are UTF-16, so a page
    // can send one; UTF-8 cannot hold it.
    bool lone_surrogates = false;
};

// Reads `text` as exactly one JSON value, the value that nlohmann::json::parse makes of it (members
// by key, the last of equal keys kept, whole numbers unsigned when not negative, signed when
// negative, floating when they fit neither, and none too large for a double), except that an escaped lone surrogate is read as
// U+FFFD instead of failing. A run of plain characters is taken in one piece: the long texts that
// pages send (a file's Base64) cost one copy, where the library builds them byte by byte. Arrays
// and objects nested deeper than MAX_JSON_DEPTH fail.
Result<ReadJson> read_json(std::string_view text);

inline constexpr int MAX_JSON_DEPTH = 2048;

} // namespace lumenfold::text
