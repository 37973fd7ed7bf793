// The addresses the program's own rules read: host address check, host grant, external links and
// file links.

#include "platform/text/url/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lumenfold::text {
namespace {

struct ProgramCase {
    const char* input;
    const char* base;  // nullptr: no base
    const char* error; // nullptr: must parse
    const char* href;
    const char* origin;
    const char* hostname;
    const char* port;
    const char* pathname;
    bool opaque_path;
};

const ProgramCase CASES[] = {
    {"http://localhost:4410", nullptr, nullptr, "http://localhost:4410/", "http://localhost:4410", "localhost", "4410",
     "/", false},
    {"HTTPS://Example.COM:443/a?b#c", nullptr, nullptr, "https://example.com/a?b#c", "https://example.com",
     "example.com", "", "/a", false},
    {"http://[::1]:8080/", nullptr, nullptr, "http://[::1]:8080/", "http://[::1]:8080", "[::1]", "8080", "/", false},
    {"http://127.0.0.1", nullptr, nullptr, "http://127.0.0.1/", "http://127.0.0.1", "127.0.0.1", "", "/", false},
    {"https://ex.com:8443/x/../files/a", nullptr, nullptr, "https://ex.com:8443/files/a", "https://ex.com:8443",
     "ex.com", "8443", "/files/a", false},
    {"https://ex.com/x/%2e%2E/files/a", nullptr, nullptr, "https://ex.com/files/a", "https://ex.com", "ex.com", "",
     "/files/a", false},
    {"/files/a.pdf", nullptr, "relative URL without a base", nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"/files/a.pdf", "https://ex.com/page", nullptr, "https://ex.com/files/a.pdf", "https://ex.com", "ex.com", "",
     "/files/a.pdf", false},
    {"localhost:4410", nullptr, nullptr, "localhost:4410", "null", "", "", "4410", true},
    {"http://exa mple.com", nullptr, "invalid domain character", nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"mailto:a@b.c", nullptr, nullptr, "mailto:a@b.c", "null", "", "", "a@b.c", true},
    {"ntfy://topic", nullptr, nullptr, "ntfy://topic", "null", "topic", "", "", false},
    {"lumenfold://app/index.html", nullptr, nullptr, "lumenfold://app/index.html", "null", "app", "", "/index.html",
     false},
    {"file:///x", nullptr, nullptr, "file:///x", "null", "", "", "/x", false},
    {"data:text/plain,x", nullptr, nullptr, "data:text/plain,x", "null", "", "", "text/plain,x", true},
    {"blob:https://ex.com:443/id", nullptr, nullptr, "blob:https://ex.com:443/id", "https://ex.com", "", "",
     "https://ex.com:443/id", true},
};

class ProgramAddresses : public testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramAddresses, ParseAsTheProgramExpects) {
    const ProgramCase& c = GetParam();
    std::optional<Url> base;
    // The base comes from value(), so a base that fails to parse never quietly becomes "no base";
    // the relative "/files/a.pdf" row only parses because of the base given here.
    if (c.base != nullptr) base = parse_url(c.base).value();
    // The pointer points into the optional, which stays alive for the whole call.
    const auto url = parse_url(c.input, base ? &*base : nullptr);
    if (c.error != nullptr) {
        // The message after << is built only when the assertion fails, which is when url holds a
        // value, so url-> is valid there.
        ASSERT_FALSE(url) << "parsed as " << url->href();
        EXPECT_EQ(url.error(), c.error);
        return;
    }
    // As above, url.error() is read only on failure, when url holds no value.
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->origin().serialize(), c.origin);
    EXPECT_EQ(url->hostname(), c.hostname);
    EXPECT_EQ(url->port_text(), c.port);
    EXPECT_EQ(url->pathname(), c.pathname);
    EXPECT_EQ(url->has_opaque_path, c.opaque_path);
    // The text form reads back as the same URL.
    const auto again = parse_url(url->href());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->href(), url->href());
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramAddresses, testing::ValuesIn(CASES));

TEST(UrlOrigin, DefaultPortsMakeTheSameOrigin) {
    const Url page = parse_url("https://ex.com/app").value();
    const Url link = parse_url("https://EX.com:443/files/a").value();
    EXPECT_EQ(page.origin(), link.origin());
    EXPECT_EQ(link.port_or_default(), 443);
    EXPECT_FALSE(link.port.has_value());
}

TEST(UrlOrigin, SchemeHostOrPortTellOriginsApart) {
    const Origin page = parse_url("https://ex.com/").value().origin();
    for (const char* other : {"http://ex.com/", "https://ex.com:8443/", "https://www.ex.com/", "wss://ex.com/"}) {
        EXPECT_FALSE(page == parse_url(other).value().origin()) << other;
    }
}

TEST(UrlOrigin, OpaqueOriginsEqualNothing) {
    for (const char* text : {"file:///x", "data:text/plain,x", "mailto:a@b.c", "lumenfold://app/", "blob:null/x"}) {
        const Origin origin = parse_url(text).value().origin();
        EXPECT_TRUE(origin.opaque) << text;
        // An opaque origin is unequal even to itself, so no two such URLs can ever share an
        // origin.
        EXPECT_FALSE(origin == origin) << text;
        EXPECT_EQ(origin.serialize(), "null") << text;
    }
}

TEST(UrlOrigin, OriginTextReadsBackAsTheSameOrigin) {
    // The IPv6 host keeps its brackets and the non-default port 4410, while path, query and
    // fragment are left out of the origin.
    const Origin origin = parse_url("http://[::1]:4410/a/b?c#d").value().origin();
    EXPECT_EQ(origin.serialize(), "http://[::1]:4410");
    EXPECT_EQ(parse_url(origin.serialize()).value().origin(), origin);
}

} // namespace
} // namespace lumenfold::text
