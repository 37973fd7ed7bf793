#include "src/hosts/links.hpp"

#include "platform/text/url/url.hpp"

namespace lumenfold::hosts {

Result<shell::Json> open_external(shell::App& app, const std::string& url) {
    const text::Url parsed = LF_TRY(text::parse_url(url));
    const auto& scheme = parsed.scheme;
    if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "ntfy")
        return fail("Only web, mail and ntfy links open outside");
    // The parser's form: scheme and host in small letters, a missing root path added.
    auto opened = app.open_url(parsed.href());
    if (opened) return shell::Json(nullptr);
    if (scheme != "ntfy") return fail(opened.error());
    // No app takes ntfy links here: offer the app's store page instead.
    LF_TRY(app.open_url(LUMENFOLD_NTFY_STORE_URL));
    return shell::Json(nullptr);
}

Result<shell::Json> open_network_login(shell::App& app, const std::string& url) {
    const std::string prefix = std::string(LUMENFOLD_COORDINATION_SERVER_URL) + "/";
    if (!url.starts_with(prefix)) return fail("That isn't a Lumenfold network sign-in link");
    LF_TRY(app.open_url(url));
    return shell::Json(nullptr);
}

} // namespace lumenfold::hosts
