/*
 * Parses the remote-URL patterns of capabilities into UrlPattern and matches page addresses
 * against them. Text without "*" goes through the URL parser as a whole. Text with "*" is split by
 * hand into scheme, authority, path, query and fragment, and only a literal host goes through the
 * parser. Both ways store "*" for an empty query or fragment and for an empty or "/" path, so
 * matching can skip those parts. Matching compares each part with star_match, which hands
 * wildcard_match plain byte equality, and compares ports through port_matches.
 */
#include "platform/shell/acl/url_pattern.hpp"

#include "platform/shell/acl/wildcard.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>

namespace lumenfold::shell::acl {
namespace {

constexpr std::string_view ANY = "*";

std::string lower(std::string_view text) {
    std::string out(text);
    // Going through unsigned char keeps tolower defined for bytes above 127.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool has_star(std::string_view text) { return text.find('*') != std::string_view::npos; }

// The ports a pattern may leave out because the scheme implies them. An explicit default port is
// stored as "", the same as no port at all.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// An empty path, or "/", stands for every path; an empty query or fragment for every one.
std::string path_or_any(std::string_view path) {
    return path.empty() || path == "/" ? std::string(ANY) : std::string(path);
}
std::string part_or_any(std::string_view part) { return part.empty() ? std::string(ANY) : std::string(part); }

Result<UrlPattern> from_url(std::string_view text) {
    const text::Url url = LF_TRY(text::parse_url(text));
    // A pattern without a host (an opaque "mailto:" address) could never match a page.
    if (!url.host || url.host->empty()) return fail("missing host");
    UrlPattern pattern;
    pattern.text = std::string(text);
    pattern.scheme = url.scheme;
    pattern.host = url.host.value_or("");
    // An absent port is stored as "", which port_matches reads as "the URL has no explicit port".
    pattern.port = url.port ? std::to_string(*url.port) : "";
    pattern.path = path_or_any(url.pathname());
    pattern.query = part_or_any(url.query.value_or(""));
    pattern.fragment = part_or_any(url.fragment.value_or(""));
    return pattern;
}

// Patterns with wildcards cannot go through the URL parser ("*" is no port), so they are split
// by hand and only their literal parts are normalised.
Result<UrlPattern> from_wildcard_text(std::string_view text) {
    UrlPattern pattern;
    pattern.text = std::string(text);
    std::size_t colon = text.find(':');
    // A colon at index 0 means an empty scheme.
    if (colon == std::string_view::npos || colon == 0) return fail("missing scheme");
    std::string_view scheme = text.substr(0, colon);
    for (char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.' && c != '*')
            return fail("invalid scheme");
    }
    pattern.scheme = lower(scheme);
    std::string_view rest = text.substr(colon + 1);
    // Only patterns with "//" are accepted: "*://host" passes, while "mailto:*" fails here.
    if (!rest.starts_with("//")) return fail("missing \"//\" after the scheme");
    rest.remove_prefix(2);

    std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authority_end);
    rest.remove_prefix(authority_end);
    // Anything up to the last "@" is dropped, so only host and port remain.
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view host = authority;
    std::string_view port;
    // A bracketed IPv6 host has colons of its own, so its port is only looked for after "]:". For
    // "[::1]:8080" the find gives the index of "]", and the increment moves it onto the colon, so
    // the host is "[::1]" and the port "8080".
    std::size_t port_colon = authority.starts_with('[') ? authority.find("]:") : authority.rfind(':');
    if (port_colon != std::string_view::npos) {
        if (authority.starts_with('[')) ++port_colon;
        host = authority.substr(0, port_colon);
        port = authority.substr(port_colon + 1);
    }
    if (host.empty()) return fail("empty host");
    // A host with "*" is kept as written but lower-cased ("*.Example.com" becomes
    // "*.example.com"). A literal host is normalised by parsing it inside a throwaway http URL.
    if (has_star(host)) {
        pattern.host = lower(host);
    } else {
        auto url = text::parse_url("http://" + std::string(host) + "/");
        if (!url || !url->host) return fail(url ? "empty host" : url.error());
        pattern.host = *url->host;
    }

    // "*" accepts any port. An empty port (none, or a trailing colon) is stored as "".
    if (port == ANY || port.empty()) {
        pattern.port = std::string(port);
    } else {
        std::uint16_t number = 0;
        // from_chars into uint16_t rejects values above 65535 as out of range. The end check
        // rejects trailing characters, so "8080x" fails.
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (error != std::errc() || end != port.data() + port.size()) return fail("invalid port number");
        auto fallback = has_star(pattern.scheme) ? std::nullopt : default_port(pattern.scheme);
        pattern.port = fallback == number ? "" : std::to_string(number);
    }

    // The fragment is cut off first, so a "?" inside it does not start the query: for "/a#x?y" the
    // path is "/a" and the fragment "x?y".
    std::size_t fragment_at = rest.find('#');
    std::string_view fragment = fragment_at == std::string_view::npos ? "" : rest.substr(fragment_at + 1);
    rest = rest.substr(0, fragment_at);
    std::size_t query_at = rest.find('?');
    std::string_view query = query_at == std::string_view::npos ? "" : rest.substr(query_at + 1);
    pattern.path = path_or_any(rest.substr(0, query_at));
    pattern.query = part_or_any(query);
    pattern.fragment = part_or_any(fragment);
    return pattern;
}

// An empty pattern port matches only a URL with no parsed port. A number is compared as decimal
// text with the URL's port, or with what port_or_default gives when the URL has none; if there is
// no value at all, it fails.
bool port_matches(std::string_view pattern, const text::Url& url) {
    if (pattern == ANY) return true;
    if (pattern.empty()) return !url.port.has_value();
    auto port = url.port_or_default();
    return port && std::to_string(*port) == pattern;
}

} // namespace

bool star_match(std::string_view pattern, std::string_view text) {
    // Each pattern element is one character, so every step advances by one and compares bytes
    // exactly, case included.
    return wildcard_match(pattern, text, [pattern](std::size_t p, char c, std::size_t& next) {
        next = p + 1;
        return pattern[p] == c;
    });
}

Result<UrlPattern> parse_url_pattern(std::string_view text) {
    // The choice of parser rests only on whether "*" appears anywhere in the text, path and query
    // included.
    return LF_TRY_PREFIXED("invalid URL pattern " + std::string(text) + ": ",
                           has_star(text) ? from_wildcard_text(text) : from_url(text));
}

bool url_matches(const UrlPattern& pattern, const text::Url& url) {
    // A URL without a host never matches. The parts are checked in order, and the first mismatch
    // stops the check. A "*" path, query or fragment is skipped, and a missing query or fragment
    // in the URL is compared as "".
    if (!url.host) return false;
    return star_match(pattern.scheme, url.scheme) && star_match(pattern.host, *url.host) &&
           port_matches(pattern.port, url) && (pattern.path == ANY || star_match(pattern.path, url.pathname())) &&
           (pattern.query == ANY || star_match(pattern.query, url.query.value_or(""))) &&
           (pattern.fragment == ANY || star_match(pattern.fragment, url.fragment.value_or("")));
}

} // namespace lumenfold::shell::acl
