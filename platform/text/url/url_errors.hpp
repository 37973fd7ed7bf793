#pragma once

// The failure texts of the URL parser. Pages receive some of them as answers, so every failure
// point of the parser maps to exactly one of these.

#include <string_view>

namespace lumenfold::text::url_errors {

inline constexpr std::string_view NO_BASE = "relative URL without a base";
inline constexpr std::string_view EMPTY_HOST = "empty host";
inline constexpr std::string_view INVALID_IDN = "invalid international domain name";
inline constexpr std::string_view INVALID_PORT = "invalid port number";
inline constexpr std::string_view INVALID_IPV4 = "invalid IPv4 address";
inline constexpr std::string_view INVALID_IPV6 = "invalid IPv6 address";
inline constexpr std::string_view INVALID_DOMAIN_CHAR = "invalid domain character";

} // namespace lumenfold::text::url_errors
