/*
 * Checks the matchers behind capabilities. label_matches applies glob rules with *, ?, bracket
 * classes and "!" negation to a whole window or webview label. parse_url_pattern turns text into a
 * URL pattern, which url_matches compares with a URL parsed by text::parse_url. star_match treats
 * only * as special. An origin-only pattern covers every page of that origin, while a pattern with
 * a path must match that path whole.
 */
#include "platform/shell/acl/label_pattern.hpp"
#include "platform/shell/acl/url_pattern.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumenfold::shell::acl {
namespace {

// "[]]" takes the first "]" as a class member, and an unclosed "[ab" matches only itself
// literally. An empty pattern matches only an empty label, and "*" also matches "".
TEST(LabelPattern, MatchesTheWholeLabel) {
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    } cases[] = {
        {"main", "main", true},   {"main", "main2", false},   {"main", "mai", false},
        {"*", "", true},          {"*", "anything", true},    {"m*n", "mains", false},
        {"m*n", "mn", true},      {"m*n", "moon", true},      {"*-*", "a-b", true},
        {"*a*b", "xxaxxb", true}, {"*a*b", "xxaxxbc", false}, {"?", "", false},
        {"?", "x", true},         {"??", "x", false},         {"[abc]", "b", true},
        {"[abc]", "d", false},    {"[a-c]x", "bx", true},     {"[a-c]x", "dx", false},
        {"[!a]", "b", true},      {"[!a]", "a", false},       {"[]]", "]", true},
        {"[ab", "[ab", true},     {"[ab", "a", false},        {"", "", true},
        {"", "main", false},      {"main*", "main", true},    {"*indicator", "indicator", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(label_matches(c.pattern, c.label), c.matches) << c.pattern << " vs " << c.label;
    }
}

TEST(UrlPattern, OriginPatternsMatchEveryPageOfTheOrigin) {
    struct Case {
        const char* pattern;
        const char* url;
        bool matches;
    } cases[] = {
        {"http://localhost:4410", "http://localhost:4410/", true},
        {"http://localhost:4410", "http://localhost:4410/a/b?c=d#e", true},
        {"http://localhost:4410/", "http://localhost:4410/deep/path", true},
        {"http://localhost:4410", "http://localhost:4411/", false},
        {"http://localhost:4410", "https://localhost:4410/", false},
        {"http://localhost:4410", "http://127.0.0.1:4410/", false},
        {"http://localhost:4410", "http://localhost/", false},
        {"http://localhost:4410", "http://user:pw@localhost:4410/", true},
        // Default ports are the same origin whether written or not.
        {"https://example.com", "https://example.com:443/x", true},
        {"https://example.com:443", "https://example.com/x", true},
        {"http://example.com:80", "http://example.com:8080/", false},
        {"HTTPS://Example.COM", "https://example.com/", true},
        {"http://[::1]:4410", "http://[0:0::1]:4410/x", true},
        // A path other than "/" is matched as a whole, "*" standing for any rest.
        {"https://example.com/app", "https://example.com/app", true},
        {"https://example.com/app", "https://example.com/app/more", false},
        {"https://example.com/app*", "https://example.com/app/more", true},
        {"https://example.com/app?x=1", "https://example.com/app?x=1", true},
        {"https://example.com/app?x=1", "https://example.com/app?x=2", false},
        {"https://example.com/app", "https://example.com/app?anything#any", true},
        // Wildcards in scheme, host and port.
        {"https://*.example.com", "https://a.b.example.com/", true},
        {"https://*.example.com", "https://example.com/", false},
        {"https://*.example.com", "https://evil.com/?.example.com", false},
        {"http://localhost:*", "http://localhost:1234/", true},
        {"http://localhost:*", "http://localhost/", true},
        {"http*://localhost:4410", "https://localhost:4410/", true},
        {"http*://localhost:4410", "ws://localhost:4410/", false},
        {"*://example.com:443", "https://example.com/", true},
        {"http://*:4410", "http://localhost:4410/", true},
        {"http://localhost:4410", "about:blank", false},
        {"http://localhost:4410", "data:text/html,x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.url);
        // Both texts must parse before matching; a parse failure stops the case and prints the
        // error.
        auto pattern = parse_url_pattern(c.pattern);
        ASSERT_TRUE(pattern.has_value()) << pattern.error();
        auto url = text::parse_url(c.url);
        ASSERT_TRUE(url.has_value()) << url.error();
        EXPECT_EQ(url_matches(*pattern, *url), c.matches);
    }
}

TEST(UrlPattern, RejectsWhatIsNoPattern) {
    // Each text lacks a valid part: a scheme, a host, or a numeric port within range. The error
    // must begin with the fixed prefix followed by the text itself.
    for (const char* text : {"", "localhost", "http://localhost:99999", "http://*:port", "mailto:someone@example.com",
                             "*example.com", "http:*", "http://:*"}) {
        auto pattern = parse_url_pattern(text);
        ASSERT_FALSE(pattern.has_value()) << text;
        EXPECT_TRUE(pattern.error().starts_with("invalid URL pattern " + std::string(text) + ": ")) << pattern.error();
    }
}

TEST(StarMatch, OnlyStarIsSpecial) {
    EXPECT_TRUE(star_match("a?c", "a?c"));
    EXPECT_FALSE(star_match("a?c", "abc"));
    EXPECT_TRUE(star_match("/app/*", "/app/x/y"));
    EXPECT_FALSE(star_match("/app/*", "/ap"));
}

} // namespace
} // namespace lumenfold::shell::acl
