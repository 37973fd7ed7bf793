#include "src/hosts/address.hpp"

#include <gtest/gtest.h>

namespace lumenfold::hosts {
namespace {

struct AddressCase {
    const char* input;
    const char* expected; // the accepted origin's href, or the refusal text
    bool accepted;
};

class CheckHostAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(CheckHostAddress, AcceptsHttpsAndLocalHttpOnly) {
    const auto& c = GetParam();
    auto result = check_host_address(c.input);
    if (c.accepted) {
        ASSERT_TRUE(result.has_value()) << c.input << ": " << result.error();
        EXPECT_EQ(result->href(), c.expected);
    } else {
        ASSERT_FALSE(result.has_value()) << c.input << " gave " << result->href();
        EXPECT_EQ(result.error(), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, CheckHostAddress,
    testing::Values(AddressCase{"localhost:4410", "http://localhost:4410/", true},
                    AddressCase{"http://localhost:4410", "http://localhost:4410/", true},
                    AddressCase{"  HTTPS://Example.COM/some/path?q=1  ", "https://example.com/", true},
                    AddressCase{"https://example.com:443/", "https://example.com/", true},
                    AddressCase{"https://example.com:8443", "https://example.com:8443/", true},
                    AddressCase{"http://[::1]:9000", "http://[::1]:9000/", true},
                    AddressCase{"http://127.0.0.1", "http://127.0.0.1/", true},
                    AddressCase{"http://localhost:4410///", "http://localhost:4410/", true},
                    AddressCase{"machine:4410", "Use https:// for a host on another machine", false},
                    AddressCase{"http://127.0.0.2", "Use https:// for a host on another machine", false},
                    AddressCase{"http://localhost.example.com", "Use https:// for a host on another machine", false},
                    AddressCase{"ftp://example.com", "Use an http:// or https:// address", false},
                    AddressCase{"file:///etc/passwd", "Use an http:// or https:// address", false},
                    AddressCase{"", "That isn't a web address", false},
                    AddressCase{"   ", "That isn't a web address", false},
                    AddressCase{"https://exa mple.com", "That isn't a web address", false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

} // namespace
} // namespace lumenfold::hosts
