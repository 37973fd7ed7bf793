#include "platform/shell/app_impl.hpp"
#include "platform/text/url/url.hpp"

namespace lumenfold::shell {

bool is_own_origin(std::string_view url) {
    // A parse, not a prefix test: "lumenfold://app.evil/" or "lumenfold://app@x/" must not pass.
    auto parsed = text::parse_url(url);
    if (!parsed) return false;
    return parsed->scheme == OWN_SCHEME && parsed->host && *parsed->host == OWN_HOST && !parsed->port &&
           parsed->username.empty() && parsed->password.empty();
}

} // namespace lumenfold::shell
