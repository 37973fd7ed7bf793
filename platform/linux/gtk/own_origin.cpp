#include "platform/linux/gtk/own_origin.hpp"

#include "platform/linux/gtk/gobject_ptr.hpp"

#include <libsoup/soup.h>

#include <array>
#include <cctype>

namespace lumenfold::gtk {
namespace {

// What the scheme's handler answers from: the pages, and the origin they are served on.
struct OwnOrigin {
    AssetSource source;
    std::string origin;
};

bool is_text_type(std::string_view mime) {
    if (mime.starts_with("text/")) return true;
    static constexpr std::array<std::string_view, 6> text_like{"application/javascript", "application/json",
                                                               "application/xml",        "image/svg+xml",
                                                               "application/xhtml+xml",  "application/manifest+json"};
    for (auto t : text_like)
        if (mime.starts_with(t)) return true;
    return false;
}

bool names_charset(std::string_view mime) {
    std::string lower(mime);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("charset=") != std::string::npos;
}

void answer(WebKitURISchemeRequest* request, guint status, const char* reason, const std::string& body,
            const std::string& content_type, const std::string& origin) {
    GBytesPtr bytes(g_bytes_new(body.data(), body.size()));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    webkit_uri_scheme_response_set_status(response.get(), status, reason);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    // The scheme takes part in CORS, so the own pages' fetch() of their own origin needs this
    // header; it names only the own origin, and remote pages cannot load the scheme at all.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& own = *static_cast<OwnOrigin*>(data);
    const AssetSource& source = own.source;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // Only <scheme>://app is ours; another host on the same scheme would be a separate origin
    // that the permission check does not know, so it gets nothing.
    GUri* parsed = uri != nullptr ? g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr) : nullptr;
    const bool our_host = parsed != nullptr && g_uri_get_host(parsed) != nullptr &&
                          std::string_view(g_uri_get_host(parsed)) == shell::OWN_HOST;
    if (parsed != nullptr) g_uri_unref(parsed);
    if (!our_host) {
        answer(request, 404, "Not Found", "unknown host", "text/plain; charset=utf-8", own.origin);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset =
        source ? source(path != nullptr ? path : "/") : Result<std::pair<std::string, std::string>>(fail("no pages"));
    if (!asset) {
        answer(request, 404, "Not Found", asset.error(), "text/plain; charset=utf-8", own.origin);
        return;
    }
    answer(request, 200, "OK", asset->first, content_type_for(asset->second), own.origin);
}

void delete_source(gpointer data) { delete static_cast<OwnOrigin*>(data); }

} // namespace

std::string content_type_for(std::string_view mime) {
    std::string type(mime.empty() ? std::string_view("application/octet-stream") : mime);
    if (is_text_type(type) && !names_charset(type)) type += "; charset=utf-8";
    return type;
}

void register_own_origin(WebKitWebContext* context, const shell::ShellNames& names, AssetSource source) {
    const std::string& scheme = names.scheme;
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                           new OwnOrigin{std::move(source), shell::own_origin(names)}, delete_source);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    // Without this, fetch() refuses the scheme even for the own pages' own resources; being
    // local still keeps remote pages out.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

} // namespace lumenfold::gtk
