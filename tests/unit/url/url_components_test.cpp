// Failure texts, host forms and the domain-to-ASCII entry point. The WPT data checks parse
// results but not which failure text each failure gives; pages receive these texts.

#include "platform/text/url/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumenfold::text {
namespace {

// Each failure case gives an input, an optional base and the exact failure text; a null base means
// the input is parsed with no base.
struct FailureCase {
    const char* input;
    const char* base;
    const char* error;
};

// The rows include a relative input against a mailto: base, which still fails as having no base. A
// port of 65536 is one past the 16-bit maximum. A 09 part is refused because a leading zero marks
// the part as octal.
const FailureCase FAILURES[] = {
    {"/x", nullptr, "relative URL without a base"},
    {"example.com/x", nullptr, "relative URL without a base"},
    {"", nullptr, "relative URL without a base"},
    {"x", "mailto:a@b.c", "relative URL without a base"},
    {"http://", nullptr, "empty host"},
    {"http://user@/x", nullptr, "empty host"},
    {"https://:443/", nullptr, "empty host"},
    {"sc://:1/", nullptr, "empty host"},
    {"http://xn--a/", nullptr, "invalid international domain name"},
    {"http://\xEF\xBF\xBF/", nullptr, "invalid international domain name"},
    {"http://%ff/", nullptr, "invalid international domain name"},
    {"http://a:65536/", nullptr, "invalid port number"},
    {"http://a:8x/", nullptr, "invalid port number"},
    {"http://a:99999999999999999999/", nullptr, "invalid port number"},
    {"http://256.0.0.1/", nullptr, "invalid IPv4 address"},
    {"http://1.2.3.4.5/", nullptr, "invalid IPv4 address"},
    {"http://0x100000000/", nullptr, "invalid IPv4 address"},
    {"http://1.2.3.09/", nullptr, "invalid IPv4 address"},
    {"http://[::1/", nullptr, "invalid IPv6 address"},
    {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, "invalid IPv6 address"},
    {"http://[::1.2.3.]/", nullptr, "invalid IPv6 address"},
    {"sc://[x]/", nullptr, "invalid IPv6 address"},
    {"http://exa mple.com/", nullptr, "invalid domain character"},
    {"http://a%25b/", nullptr, "invalid domain character"},
    {"http://a<b/", nullptr, "invalid domain character"},
    {"sc://a b/", nullptr, "invalid domain character"},
    {"file://a^b/", nullptr, "invalid domain character"},
};

class UrlFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(UrlFailures, GiveTheirOwnText) {
    const FailureCase& c = GetParam();
    Url base;
    // The base is parsed separately and must succeed; its address is passed only when a base is
    // given.
    if (c.base != nullptr) base = parse_url(c.base).value();
    const auto url = parse_url(c.input, c.base != nullptr ? &base : nullptr);
    ASSERT_FALSE(url) << "parsed as " << url->href();
    EXPECT_EQ(url.error(), c.error);
}

INSTANTIATE_TEST_SUITE_P(Table, UrlFailures, testing::ValuesIn(FAILURES));

struct HostCase {
    const char* input;
    const char* host;
};

// IPv4 forms follow the URL rules. In 0x7f.1 the last part fills the remaining 24 bits, giving
// 127.0.0.1. 2130706433 is 127 * 16777216 + 1. Percent escapes are decoded before the address is
// parsed. IPv6 compresses the longest zero run, so 1:0:0:2:0:0:0:3 shortens its three-zero run.
// Hosts of the sc scheme stay opaque, with case and escapes kept, and a localhost file host
// becomes empty.
const HostCase HOSTS[] = {
    {"http://0x7f.1/", "127.0.0.1"},
    {"http://2130706433/", "127.0.0.1"},
    {"http://017700000001/", "127.0.0.1"},
    {"http://127.0.0.1./", "127.0.0.1"},
    {"http://0/", "0.0.0.0"},
    {"http://4294967295/", "255.255.255.255"},
    {"http://%31%32%37.1/", "127.0.0.1"},
    {"http://[0:0:0:0:0:0:0:1]/", "[::1]"},
    {"http://[1:0:0:2:0:0:0:3]/", "[1:0:0:2::3]"},
    {"http://[1:0::]/", "[1::]"},
    {"http://[::ffff:127.0.0.1]/", "[::ffff:7f00:1]"},
    {"http://[ABCD::]/", "[abcd::]"},
    {"http://[1:2:3:4:5:6:7:8]/", "[1:2:3:4:5:6:7:8]"},
    {"http://Fa\xC3\x9F.ExAmPlE/", "xn--fa-hia.example"},
    {"http://EXAMPLE.com./", "example.com."},
    {"http://xn--zca.com/", "xn--zca.com"},
    {"http://-x-.com/", "-x-.com"},
    {"sc://\xC3\xB1/", "%C3%B1"},
    {"sc://Ab%41/", "Ab%41"},
    {"file://localhost/x", ""},
    {"file://LOCALHOST/x", ""},
};

class UrlHosts : public testing::TestWithParam<HostCase> {};

TEST_P(UrlHosts, SerialiseInTheirCanonicalForm) {
    const auto url = parse_url(GetParam().input);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->hostname(), GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(Table, UrlHosts, testing::ValuesIn(HOSTS));

// domain_to_ascii keeps an empty label as in a..b, but refuses an empty input and an xn-- label
// that does not decode.
TEST(UrlDomainToAscii, MapsAndRejectsAsTheUrlParserDoes) {
    EXPECT_EQ(domain_to_ascii("EXAMPLE.com").value(), "example.com");
    EXPECT_EQ(domain_to_ascii("b\xC3\xBC"
                              "cher.de")
                  .value(),
              "xn--bcher-kva.de");
    EXPECT_EQ(domain_to_ascii("a..b").value(), "a..b");
    EXPECT_FALSE(domain_to_ascii("xn--a"));
    EXPECT_FALSE(domain_to_ascii(""));
}

TEST(UrlComponents, PercentEncodeEachPartWithItsOwnSet) {
    // The password runs from the first ':' to the last '@', so its own '@' and ':' are escaped.
    // Each part uses its own encode set: the path escapes ^, { and }, and the fragment escapes the
    // backtick.
    const Url url = parse_url("http://u s:p@ss:w@h/a b^{}?q 'x'#f `g`").value();
    EXPECT_EQ(url.username, "u%20s");
    EXPECT_EQ(url.password, "p%40ss%3Aw");
    EXPECT_EQ(url.pathname(), "/a%20b%5E%7B%7D");
    EXPECT_EQ(url.search(), "?q%20%27x%27");
    EXPECT_EQ(url.hash(), "#f%20%60g%60");
    // The sc scheme is not special, so its query leaves the apostrophe unescaped, unlike the http
    // query above.
    const Url other = parse_url("sc://h/?q 'x'").value();
    EXPECT_EQ(other.search(), "?q%20'x'");
}

// Tabs, CR and LF are removed anywhere in the input, while leading and trailing controls and
// spaces are trimmed only at the ends.
TEST(UrlComponents, TabsAndNewlinesVanishAndControlsAreTrimmed) {
    const Url url = parse_url(" \t\x01https://ex\n.com/a\rb\x1f ").value();
    EXPECT_EQ(url.href(), "https://ex.com/ab");
}

// An empty query and fragment keep their signs in href, while search() and hash() report them as
// empty.
TEST(UrlComponents, EmptyQueryAndFragmentStayInTheText) {
    const Url url = parse_url("http://x/?#").value();
    EXPECT_EQ(url.href(), "http://x/?#");
    EXPECT_EQ(url.search(), "");
    EXPECT_EQ(url.hash(), "");
}

} // namespace
} // namespace lumenfold::text
