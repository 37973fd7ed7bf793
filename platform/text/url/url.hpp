#pragma once

// The WHATWG URL Standard's basic URL parser, serialiser and origins.

#include "platform/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::text {

// An origin: a (scheme, host, port) tuple, or opaque.
struct Origin {
    bool opaque = true;
    std::string scheme;           // lower case
    std::string host;             // serialised host: ASCII domain, dotted IPv4, "[v6]"
    std::optional<uint16_t> port; // absent when it is the scheme's default
    // "scheme://host[:port]", or "null" for an opaque origin.
    std::string serialize() const;
    // Same-origin: both tuples and equal (opaque origins are never equal to anything here).
    friend bool operator==(const Origin&, const Origin&);
};

class Url {
public:
    std::string scheme; // without ":"
    std::string username;
    std::string password;
    std::optional<std::string> host; // serialised host, absent for null host
    std::optional<uint16_t> port;    // absent for null port (defaults are dropped)
    bool has_opaque_path = false;
    std::string opaque_path;             // when has_opaque_path
    std::vector<std::string> path;       // segments, percent-encoded
    std::optional<std::string> query;    // without "?"
    std::optional<std::string> fragment; // without "#"

    // The URL's text form, as the URL API's `href`.
    std::string href() const;
    // The tuple origin of http(s), ws(s) and ftp URLs, the inner URL's origin for blob URLs, an
    // opaque origin for everything else (file URLs included).
    Origin origin() const;
    // The URL API's `protocol`: the scheme followed by ":".
    std::string protocol() const;
    // The URL API's `hostname`: the serialised host, or "" when there is none.
    std::string hostname() const;
    // The URL API's `port`: the port in decimal, or "" when there is none (or it is the default).
    std::string port_text() const;
    std::string pathname() const;  // "/a/b" or the opaque path
    std::string search() const;    // "" or "?query"
    std::string hash() const;      // "" or "#fragment"
    std::string host_text() const; // host and ":port" if any, as the URL API's `host`
    bool is_special() const;
    // The port written or, when none is, the scheme's default (80 for http, 443 for https ...).
    std::optional<uint16_t> port_or_default() const;
};

// Parses input against an optional base. Failures are one of: "relative URL without a base",
// "empty host", "invalid international domain name", "invalid port number",
// "invalid IPv4 address", "invalid IPv6 address", "invalid domain character".
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// UTS #46 domain to ASCII with the URL Standard's flags (beStrict false).
Result<std::string> domain_to_ascii(std::string_view domain);

} // namespace lumenfold::text
