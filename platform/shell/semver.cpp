#include "platform/shell/context.hpp"

#include "platform/result.hpp"

#include <charconv>

namespace lumenfold::shell {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

Result<std::uint64_t> read_number(std::string_view& rest, std::string_view what) {
    std::size_t n = 0;
    while (n < rest.size() && is_digit(rest[n])) ++n;
    if (n == 0) return fail("expected a " + std::string(what) + " version number");
    if (n > 1 && rest[0] == '0') return fail("invalid leading zero in " + std::string(what) + " version number");
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + n, value);
    if (error != std::errc() || end != rest.data() + n)
        return fail("value of " + std::string(what) + " version number exceeds u64::MAX");
    rest.remove_prefix(n);
    return value;
}

// Dot-separated identifiers of a pre-release or build part; numeric pre-release identifiers may
// not have leading zeros.
Status check_identifiers(std::string_view part, std::string_view what, bool numeric_rule) {
    std::size_t start = 0;
    for (;;) {
        const auto dot = part.find('.', start);
        const auto id = part.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (id.empty()) return fail("empty identifier segment in " + std::string(what));
        bool numeric = true;
        for (char c : id) {
            if (!is_identifier_char(c)) return fail("unexpected character in " + std::string(what));
            numeric = numeric && is_digit(c);
        }
        if (numeric_rule && numeric && id.size() > 1 && id[0] == '0')
            return fail("invalid leading zero in " + std::string(what) + " identifier");
        if (dot == std::string_view::npos) return {};
        start = dot + 1;
    }
}

} // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
    if (text.empty()) return fail("empty string, expected a semver version");
    SemVer version;
    std::string_view rest = text;
    version.major = LF_TRY(read_number(rest, "major"));
    if (!rest.starts_with('.')) return fail("expected '.' after major version number");
    rest.remove_prefix(1);
    version.minor = LF_TRY(read_number(rest, "minor"));
    if (!rest.starts_with('.')) return fail("expected '.' after minor version number");
    rest.remove_prefix(1);
    version.patch = LF_TRY(read_number(rest, "patch"));
    if (rest.starts_with('-')) {
        rest.remove_prefix(1);
        const auto plus = rest.find('+');
        version.pre = std::string(rest.substr(0, plus));
        LF_TRY(check_identifiers(version.pre, "pre-release", true));
        rest = plus == std::string_view::npos ? std::string_view{} : rest.substr(plus);
    }
    if (rest.starts_with('+')) {
        rest.remove_prefix(1);
        version.build = std::string(rest);
        LF_TRY(check_identifiers(version.build, "build metadata", false));
        rest = {};
    }
    if (!rest.empty()) return fail("unexpected character after patch version number");
    return version;
}

std::string SemVer::to_string() const {
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) text += "-" + pre;
    if (!build.empty()) text += "+" + build;
    return text;
}

} // namespace lumenfold::shell
