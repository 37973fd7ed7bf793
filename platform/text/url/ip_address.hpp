#pragma once

// IPv4 and IPv6 host parsing and serialisation.

#include "platform/result.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumenfold::text::url_detail {

using Ipv6Address = std::array<uint16_t, 8>;

// Whether a domain's last label reads as a number, which makes the whole host an IPv4 address
// (or a failure): "1.2.3.4", "0x7f", "foo.09".
bool ends_in_a_number(std::string_view domain);

// Parses every IPv4 form browsers accept: one to four parts, each decimal, octal ("0" prefix)
// or hexadecimal ("0x" prefix), the last part filling the remaining bytes.
Result<uint32_t> parse_ipv4(std::string_view input);

// Parses the text between the brackets of an IPv6 host, with "::" compression and an
// embedded dotted IPv4 tail.
Result<Ipv6Address> parse_ipv6(std::string_view input);

// Appends "a.b.c.d".
void serialize_ipv4(std::string& out, uint32_t address);

// Appends the address in lower-case hex with the longest run of zero pieces compressed, without
// brackets.
void serialize_ipv6(std::string& out, const Ipv6Address& address);

} // namespace lumenfold::text::url_detail
