#pragma once

// The failure texts of the URL parser. Pages receive some of them as answers, so every failure
// point of the parser maps to exactly one of these.

#include <string_view>

namespace lumenfold::text::url_errors {

inline constexpr std::string_view kNoBase = "relative URL without a base";
inline constexpr std::string_view kEmptyHost = "empty host";
inline constexpr std::string_view kInvalidIdn = "invalid international domain name";
inline constexpr std::string_view kInvalidPort = "invalid port number";
inline constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
inline constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
inline constexpr std::string_view kInvalidDomainChar = "invalid domain character";

} // namespace lumenfold::text::url_errors
