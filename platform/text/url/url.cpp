#include "platform/text/url/url.hpp"

#include "platform/text/url/scheme.hpp"

#include <charconv>

namespace lumenfold::text {

namespace {

void append_port(std::string& out, uint16_t port) {
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, port).ptr;
    out.push_back(':');
    out.append(digits, end);
}

void append_path(std::string& out, const Url& url) {
    if (url.has_opaque_path) {
        out += url.opaque_path;
        return;
    }
    for (const std::string& segment : url.path) {
        out.push_back('/');
        out += segment;
    }
}

} // namespace

std::string Origin::serialize() const {
    if (opaque) return "null";
    std::string out;
    out.reserve(scheme.size() + 3 + host.size() + 6);
    out += scheme;
    out += "://";
    out += host;
    if (port) append_port(out, *port);
    return out;
}

bool operator==(const Origin& a, const Origin& b) {
    return !a.opaque && !b.opaque && a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

bool Url::is_special() const { return url_detail::is_special_scheme(scheme); }

std::optional<uint16_t> Url::port_or_default() const {
    if (port) return port;
    return url_detail::default_port(scheme);
}

std::string Url::href() const {
    size_t size = scheme.size() + 3 + username.size() + password.size() + 2 + (host ? host->size() : 0) + 6 +
                  (has_opaque_path ? opaque_path.size() : 0) + (query ? query->size() + 1 : 0) +
                  (fragment ? fragment->size() + 1 : 0);
    for (const std::string& segment : path) size += segment.size() + 1;
    std::string out;
    out.reserve(size);
    out += scheme;
    out.push_back(':');
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) {
                out.push_back(':');
                out += password;
            }
            out.push_back('@');
        }
        out += *host;
        if (port) append_port(out, *port);
    } else if (!has_opaque_path && path.size() > 1 && path[0].empty()) {
        // Without "/." the path "//x" would read back as the host "x".
        out += "/.";
    }
    append_path(out, *this);
    if (query) {
        out.push_back('?');
        out += *query;
    }
    if (fragment) {
        out.push_back('#');
        out += *fragment;
    }
    return out;
}

Origin Url::origin() const {
    if (scheme == "blob") {
        // A blob URL belongs to the origin of the URL it was made from.
        auto inner = parse_url(pathname());
        if (inner && (inner->scheme == "http" || inner->scheme == "https" || inner->scheme == "file")) {
            return inner->origin();
        }
        return Origin{};
    }
    if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp") {
        return Origin{.opaque = false, .scheme = scheme, .host = host.value_or(""), .port = port};
    }
    // file URLs and every other scheme get an opaque origin: the same-origin rules never match
    // them with anything.
    return Origin{};
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::hostname() const { return host.value_or(""); }

std::string Url::port_text() const { return port ? std::to_string(*port) : std::string(); }

std::string Url::pathname() const {
    std::string out;
    append_path(out, *this);
    return out;
}

std::string Url::search() const { return query && !query->empty() ? "?" + *query : std::string(); }

std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : std::string(); }

std::string Url::host_text() const {
    if (!host) return {};
    std::string out = *host;
    if (port) append_port(out, *port);
    return out;
}

} // namespace lumenfold::text
