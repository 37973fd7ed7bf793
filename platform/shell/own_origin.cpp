#include "platform/shell/app_impl.hpp"
#include "platform/text/url/url.hpp"

namespace lumenfold::shell {

std::string own_origin(const ShellNames& names) { return names.scheme + "://" + std::string(OWN_HOST); }

std::string page_global(const ShellNames& names, std::string_view feature) {
    if (feature.empty()) return names.page_prefix + "__";
    return names.page_prefix + "_" + std::string(feature) + "__";
}

bool is_own_origin(std::string_view url, std::string_view scheme) {
    // A parse, not a prefix test: "<scheme>://app.evil/" or "<scheme>://app@x/" must not pass.
    auto parsed = text::parse_url(url);
    if (!parsed) return false;
    return !scheme.empty() && parsed->scheme == scheme && parsed->host && *parsed->host == OWN_HOST && !parsed->port &&
           parsed->username.empty() && parsed->password.empty();
}

} // namespace lumenfold::shell
