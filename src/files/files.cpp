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

// The link must be a "/files/" link of the calling document's own origin.
Status check_file_link(const std::string& page_address, const std::string& link) {
    const text::Url page = LF_TRY(text::parse_url(page_address));
    const text::Url target = LF_TRY(text::parse_url(link));
    if (same_origin(page, target) && target.pathname().starts_with("/files/")) return {};
    return fail("Not a file link from this PC");
}

Result<shell::Json> checked_android_only(const std::string& page_address, const std::string& url) {
    LF_TRY(check_file_link(page_address, url));
    return fail(ANDROID_ONLY);
}

} // namespace

Result<shell::Json> file_save(const std::string& page_address, const std::string& url) {
    return checked_android_only(page_address, url);
}

Result<shell::Json> file_open(const std::string& page_address, const std::string& url) {
    return checked_android_only(page_address, url);
}

Result<shell::Json> file_open_saved(const std::string& uri) {
    if (!uri.starts_with("content://")) return fail("Not a saved file");
    return fail(ANDROID_ONLY);
}

} // namespace lumenfold::files
