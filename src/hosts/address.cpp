#include "src/hosts/address.hpp"

#include <string>

namespace lumenfold::hosts {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool is_local_host(const std::optional<std::string>& host) {
    return host && (*host == "localhost" || *host == "127.0.0.1" || *host == "[::1]");
}

} // namespace

Result<text::Url> check_host_address(std::string_view input) {
    auto text = trim(input);
    while (text.ends_with('/')) text.remove_suffix(1);
    std::string address =
        text.find("://") != std::string_view::npos ? std::string(text) : "http://" + std::string(text);

    auto url = text::parse_url(address);
    if (!url) return fail("That isn't a web address");

    if (url->scheme == "https") {
        // accepted
    } else if (url->scheme == "http") {
        if (!is_local_host(url->host)) return fail("Use https:// for a host on another machine");
    } else {
        return fail("Use an http:// or https:// address");
    }

    return text::parse_url(url->origin().serialize());
}

} // namespace lumenfold::hosts
