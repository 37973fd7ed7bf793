#pragma once

// The remote-URL patterns of capabilities: URL patterns in which a missing or empty query or
// fragment, and a path that is missing, empty or "/", stand for any value.

#include "platform/result.hpp"
#include "platform/text/url/url.hpp"

#include <string>
#include <string_view>

namespace lumenfold::shell::acl {

struct UrlPattern {
    std::string text;     // as the capability wrote it
    std::string scheme;   // lower case; may hold "*"
    std::string host;     // serialised host; may hold "*"
    std::string port;     // "" for the scheme's default, "*" for any, else decimal digits
    std::string path;     // "*" for any; else matched whole, "*" standing for any run
    std::string query;    // "*" for any
    std::string fragment; // "*" for any
};

// Reads a pattern. Without "*" it is read by the URL parser, so host and port are normalised as
// page addresses are ("HTTP://LocalHost:80" is "http://localhost"). Fails with the text
// "invalid URL pattern " + text + ": " + reason.
Result<UrlPattern> parse_url_pattern(std::string_view text);

// Whether a parsed page address matches the pattern.
bool url_matches(const UrlPattern& pattern, const text::Url& url);

// Matches text against a pattern in which "*" stands for any run of characters and nothing else
// is special.
bool star_match(std::string_view pattern, std::string_view text);

} // namespace lumenfold::shell::acl
