// The basic URL parser as a state machine over UTF-8 bytes. States that consume a run of input
// (authority, host, port, path, query, fragment) scan to the run's end at once instead of
// stepping one byte at a time through a buffer; the pointer then stands where the standard's
// pointer would after the same run.

#include "platform/text/url/url.hpp"

#include "platform/text/url/host.hpp"
#include "platform/text/url/percent_encoding.hpp"
#include "platform/text/url/scheme.hpp"
#include "platform/text/url/url_errors.hpp"

#include <cstddef>

namespace lumenfold::text {

namespace {

using namespace url_detail;

constexpr int END_OF_INPUT = -1;

enum class State {
    SchemeStart,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_scheme_char(int c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; }
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && s[1] == ':'; }

bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    const char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_encoded_dot(std::string_view s) {
    return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E');
}

bool is_single_dot_segment(std::string_view s) { return s == "." || is_encoded_dot(s); }

bool is_double_dot_segment(std::string_view s) {
    switch (s.size()) {
    case 2: return s == "..";
    case 4: return (s[0] == '.' && is_encoded_dot(s.substr(1))) || (is_encoded_dot(s.substr(0, 3)) && s[3] == '.');
    case 6: return is_encoded_dot(s.substr(0, 3)) && is_encoded_dot(s.substr(3));
    default: return false;
    }
}

void shorten_path(Url& url, bool is_file) {
    if (is_file && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
    if (!url.path.empty()) url.path.pop_back();
}

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

std::unexpected<std::string> failure(std::string_view text) { return fail(std::string(text)); }

} // namespace

Result<Url> parse_url(std::string_view input, const Url* base) {
    // Leading and trailing C0 controls and spaces go, then every tab and newline anywhere.
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
    std::string cleaned;
    for (char c : input) {
        if (is_tab_or_newline(c)) {
            cleaned.reserve(input.size());
            for (char k : input) {
                if (!is_tab_or_newline(k)) cleaned.push_back(k);
            }
            input = cleaned;
            break;
        }
    }

    const char* const d = input.data();
    const auto n = static_cast<ptrdiff_t>(input.size());
    const auto at = [&](ptrdiff_t i) -> int {
        return i >= 0 && i < n ? static_cast<unsigned char>(d[i]) : END_OF_INPUT;
    };
    const auto view = [&](ptrdiff_t from, ptrdiff_t to) {
        return std::string_view(d + from, static_cast<size_t>(to - from));
    };

    Url url;
    std::string buffer;
    State state = State::SchemeStart;
    bool special = false;
    bool is_file = false;
    const auto set_scheme_kind = [&] {
        special = is_special_scheme(url.scheme);
        is_file = url.scheme == "file";
    };
    // Ends a run of the authority, host or port: "/", "?", "#", EOF, and "\" for special URLs.
    const auto ends_authority = [&](int c) {
        return c == END_OF_INPUT || c == '/' || c == '?' || c == '#' || (special && c == '\\');
    };

    for (ptrdiff_t p = 0;; ++p) {
        const int c = at(p);
        switch (state) {
        case State::SchemeStart: {
            if (!is_alpha(c)) {
                state = State::NoScheme;
                --p;
                break;
            }
            ptrdiff_t end = p + 1;
            while (is_scheme_char(at(end))) ++end;
            if (at(end) != ':') {
                // Not a scheme after all: start over as a relative reference.
                state = State::NoScheme;
                p = -1;
                break;
            }
            url.scheme.reserve(static_cast<size_t>(end - p));
            for (ptrdiff_t i = p; i < end; ++i) url.scheme.push_back(to_lower(d[i]));
            set_scheme_kind();
            p = end;
            if (is_file) {
                state = State::File;
            } else if (special && base != nullptr && base->scheme == url.scheme) {
                state = State::SpecialRelativeOrAuthority;
            } else if (special) {
                state = State::SpecialAuthoritySlashes;
            } else if (at(p + 1) == '/') {
                state = State::PathOrAuthority;
                ++p;
            } else {
                url.has_opaque_path = true;
                state = State::OpaquePath;
            }
            break;
        }

        case State::NoScheme:
            if (base == nullptr || (base->has_opaque_path && c != '#')) return failure(url_errors::NO_BASE);
            if (base->has_opaque_path) {
                url.scheme = base->scheme;
                set_scheme_kind();
                url.has_opaque_path = true;
                url.opaque_path = base->opaque_path;
                url.query = base->query;
                url.fragment.emplace();
                state = State::Fragment;
            } else if (base->scheme != "file") {
                state = State::Relative;
                --p;
            } else {
                state = State::File;
                --p;
            }
            break;

        case State::SpecialRelativeOrAuthority:
            if (c == '/' && at(p + 1) == '/') {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++p;
            } else {
                state = State::Relative;
                --p;
            }
            break;

        case State::PathOrAuthority:
            if (c == '/') {
                state = State::Authority;
            } else {
                state = State::Path;
                --p;
            }
            break;

        case State::Relative:
            url.scheme = base->scheme;
            set_scheme_kind();
            if (c == '/' || (special && c == '\\')) {
                state = State::RelativeSlash;
                break;
            }
            url.username = base->username;
            url.password = base->password;
            url.host = base->host;
            url.port = base->port;
            url.path = base->path;
            url.query = base->query;
            if (c == '?') {
                url.query.emplace();
                state = State::Query;
            } else if (c == '#') {
                url.fragment.emplace();
                state = State::Fragment;
            } else if (c != END_OF_INPUT) {
                url.query.reset();
                shorten_path(url, is_file);
                state = State::Path;
                --p;
            }
            break;

        case State::RelativeSlash:
            if (special && (c == '/' || c == '\\')) {
                state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                state = State::Authority;
            } else {
                url.username = base->username;
                url.password = base->password;
                url.host = base->host;
                url.port = base->port;
                state = State::Path;
                --p;
            }
            break;

        case State::SpecialAuthoritySlashes:
            state = State::SpecialAuthorityIgnoreSlashes;
            if (c == '/' && at(p + 1) == '/') {
                ++p;
            } else {
                --p;
            }
            break;

        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                state = State::Authority;
                --p;
            }
            break;

        case State::Authority: {
            ptrdiff_t end = p;
            while (!ends_authority(at(end))) ++end;
            // Everything before the last "@" is credentials; earlier "@"s are part of them, and
            // the first ":" splits the user name from the password.
            const std::string_view authority = view(p, end);
            const size_t at_sign = authority.rfind('@');
            if (at_sign != std::string_view::npos) {
                const std::string_view userinfo = authority.substr(0, at_sign);
                const size_t colon = userinfo.find(':');
                append_encoded(url.username, userinfo.substr(0, colon), USERINFO_SET);
                if (colon != std::string_view::npos) {
                    append_encoded(url.password, userinfo.substr(colon + 1), USERINFO_SET);
                }
                if (at_sign + 1 == authority.size()) return failure(url_errors::EMPTY_HOST);
                p += static_cast<ptrdiff_t>(at_sign) + 1;
            }
            state = State::Host;
            --p;
            break;
        }

        case State::Host: {
            ptrdiff_t end = p;
            bool inside_brackets = false;
            for (int k = at(end); !ends_authority(k) && !(k == ':' && !inside_brackets); k = at(++end)) {
                if (k == '[') inside_brackets = true;
                if (k == ']') inside_brackets = false;
            }
            const std::string_view text = view(p, end);
            const bool port_follows = at(end) == ':';
            if (text.empty() && (port_follows || special)) return failure(url_errors::EMPTY_HOST);
            url.host = LF_TRY(parse_host(text, !special));
            if (port_follows) {
                state = State::Port;
                p = end;
            } else {
                state = State::PathStart;
                p = end - 1;
            }
            break;
        }

        case State::Port: {
            ptrdiff_t end = p;
            uint32_t port = 0;
            for (; is_digit(at(end)); ++end) {
                port = port * 10 + static_cast<uint32_t>(at(end) - '0');
                if (port > 65535) return failure(url_errors::INVALID_PORT);
            }
            if (!ends_authority(at(end))) return failure(url_errors::INVALID_PORT);
            if (end > p) {
                if (default_port(url.scheme) == port) {
                    url.port.reset();
                } else {
                    url.port = static_cast<uint16_t>(port);
                }
            }
            state = State::PathStart;
            p = end - 1;
            break;
        }

        case State::File:
            url.scheme = "file";
            set_scheme_kind();
            url.host.emplace();
            if (c == '/' || c == '\\') {
                state = State::FileSlash;
            } else if (base != nullptr && base->scheme == "file") {
                url.host = base->host;
                url.path = base->path;
                url.query = base->query;
                if (c == '?') {
                    url.query.emplace();
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment.emplace();
                    state = State::Fragment;
                } else if (c != END_OF_INPUT) {
                    url.query.reset();
                    if (!starts_with_windows_drive_letter(view(p, n))) {
                        shorten_path(url, is_file);
                    } else {
                        url.path.clear();
                    }
                    state = State::Path;
                    --p;
                }
            } else {
                state = State::Path;
                --p;
            }
            break;

        case State::FileSlash:
            if (c == '/' || c == '\\') {
                state = State::FileHost;
                break;
            }
            if (base != nullptr && base->scheme == "file") {
                url.host = base->host;
                if (!starts_with_windows_drive_letter(view(p, n)) && !base->path.empty() &&
                    is_normalized_windows_drive_letter(base->path[0])) {
                    url.path.push_back(base->path[0]);
                }
            }
            state = State::Path;
            --p;
            break;

        case State::FileHost: {
            ptrdiff_t end = p;
            for (int k = at(end); k != END_OF_INPUT && k != '/' && k != '\\' && k != '?' && k != '#'; k = at(++end)) {}
            const std::string_view text = view(p, end);
            p = end - 1;
            if (is_windows_drive_letter(text)) {
                // "file://C:/x" is a path that starts with a drive letter, not a host "C:"; the
                // path state picks the letter up from the buffer.
                buffer.assign(text);
                state = State::Path;
            } else if (text.empty()) {
                url.host.emplace();
                state = State::PathStart;
            } else {
                std::string host = LF_TRY(parse_host(text, false));
                if (host == "localhost") host.clear();
                url.host = std::move(host);
                state = State::PathStart;
            }
            break;
        }

        case State::PathStart:
            if (special) {
                state = State::Path;
                if (c != '/' && c != '\\') --p;
            } else if (c == '?') {
                url.query.emplace();
                state = State::Query;
            } else if (c == '#') {
                url.fragment.emplace();
                state = State::Fragment;
            } else if (c != END_OF_INPUT) {
                state = State::Path;
                if (c != '/') --p;
            }
            break;

        case State::Path: {
            ptrdiff_t end = p;
            for (int k = at(end); k != END_OF_INPUT && k != '/' && k != '?' && k != '#' && !(special && k == '\\');
                 k = at(++end)) {}
            append_encoded(buffer, view(p, end), PATH_SET);
            const int terminator = at(end);
            const bool slash = terminator == '/' || (special && terminator == '\\');
            if (is_double_dot_segment(buffer)) {
                shorten_path(url, is_file);
                if (!slash) url.path.emplace_back();
            } else if (is_single_dot_segment(buffer)) {
                if (!slash) url.path.emplace_back();
            } else {
                if (is_file && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
                url.path.push_back(std::move(buffer));
            }
            buffer.clear();
            if (terminator == '?') {
                url.query.emplace();
                state = State::Query;
            } else if (terminator == '#') {
                url.fragment.emplace();
                state = State::Fragment;
            }
            p = end;
            break;
        }

        case State::OpaquePath: {
            ptrdiff_t end = p;
            for (int k = at(end); k != END_OF_INPUT && k != '?' && k != '#'; k = at(++end)) {}
            append_encoded(url.opaque_path, view(p, end), C0_CONTROL_SET);
            if (end < n) {
                // Spaces before a query or fragment are dropped, so that the path does not end
                // in a space that a later change of the query could leave dangling.
                while (!url.opaque_path.empty() && url.opaque_path.back() == ' ') url.opaque_path.pop_back();
                if (d[end] == '?') {
                    url.query.emplace();
                    state = State::Query;
                } else {
                    url.fragment.emplace();
                    state = State::Fragment;
                }
            }
            p = end;
            break;
        }

        case State::Query: {
            ptrdiff_t end = p;
            while (at(end) != END_OF_INPUT && at(end) != '#') ++end;
            append_encoded(*url.query, view(p, end), special ? SPECIAL_QUERY_SET : QUERY_SET);
            if (end < n) {
                url.fragment.emplace();
                state = State::Fragment;
            }
            p = end;
            break;
        }

        case State::Fragment:
            if (p < n) append_encoded(*url.fragment, view(p, n), FRAGMENT_SET);
            p = n;
            break;
        }
        if (p >= n) break;
    }
    return url;
}

} // namespace lumenfold::text
