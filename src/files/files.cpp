#include "src/files/files.hpp"

#include "platform/text/url/url.hpp"

namespace lumenfold::files {
namespace {

constexpr const char* ANDROID_ONLY =
    "Saving files in the app is for Android; the desktop app opens them in your browser";

bool same_origin(const text::Url& a, const text::Url& b) {
    const auto oa = a.origin();
    const auto ob = b.origin();
    if (oa.opaque || ob.opaque) return false;
    return oa.scheme == ob.scheme && oa.host == ob.host && a.port_or_default() == b.port_or_default();
}

// The link must be a "/files/" link of the calling page's own origin. The page's address is asked
// of the main loop, so this runs on a task thread only.
Status check_file_link(shell::App& app, const std::string& window_label, const std::string& link) {
    auto window = app.window(window_label);
    if (!window) return fail("window not found");
    const std::string page_address = LF_TRY(window->url());
    const text::Url page = LF_TRY(text::parse_url(page_address));
    const text::Url target = LF_TRY(text::parse_url(link));
    if (same_origin(page, target) && target.pathname().starts_with("/files/")) return {};
    return fail("Not a file link from this PC");
}

Result<shell::Json> checked_android_only(shell::App& app, const std::string& window_label, const std::string& url) {
    LF_TRY(check_file_link(app, window_label, url));
    return fail(ANDROID_ONLY);
}

} // namespace

Result<shell::Json> file_save(shell::App& app, const std::string& window_label, const std::string& url) {
    return checked_android_only(app, window_label, url);
}

Result<shell::Json> file_open(shell::App& app, const std::string& window_label, const std::string& url) {
    return checked_android_only(app, window_label, url);
}

Result<shell::Json> file_open_saved(const std::string& uri) {
    if (!uri.starts_with("content://")) return fail("Not a saved file");
    return fail(ANDROID_ONLY);
}

} // namespace lumenfold::files
