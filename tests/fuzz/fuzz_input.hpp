#pragma once

// What every fuzz target shares: the input as text or as a JSON value, and a check that stops the
// run with a message when a property that must hold does not.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace lumenfold::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input as a JSON value, the way a page's arguments arrive; nothing when it is no JSON.
inline std::optional<nlohmann::json> as_json(const std::uint8_t* data, std::size_t size) {
    auto value = nlohmann::json::parse(as_text(data, size), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

} // namespace lumenfold::fuzz

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) ::lumenfold::fuzz::broken(#condition);                                                       \
    } while (0)
