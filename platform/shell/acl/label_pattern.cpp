#include "platform/shell/acl/label_pattern.hpp"

#include "platform/shell/acl/wildcard.hpp"

#include <cstddef>
#include <optional>

namespace lumenfold::shell::acl {
namespace {

// The end of the set that opens at `open` (one past its "]"), or none when it is not closed.
// A "]" right after "[" or "[!" belongs to the set, as in shell wildcards.
std::optional<std::size_t> set_end(std::string_view pattern, std::size_t open) {
    std::size_t i = open + 1;
    if (i < pattern.size() && pattern[i] == '!') ++i;
    if (i < pattern.size() && pattern[i] == ']') ++i;
    for (; i < pattern.size(); ++i) {
        if (pattern[i] == ']') return i + 1;
    }
    return std::nullopt;
}

bool in_set(std::string_view body, char c) {
    bool negated = !body.empty() && body.front() == '!';
    if (negated) body.remove_prefix(1);
    bool found = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (i + 2 < body.size() && body[i + 1] == '-') {
            if (body[i] <= c && c <= body[i + 2]) found = true;
            i += 2;
        } else if (body[i] == c) {
            found = true;
        }
    }
    return found != negated;
}

// Matches one character against the element at `p` other than "*"; gives the next element.
bool match_one(std::string_view pattern, std::size_t p, char c, std::size_t& next) {
    if (pattern[p] == '?') {
        next = p + 1;
        return true;
    }
    if (pattern[p] == '[') {
        if (auto end = set_end(pattern, p)) {
            next = *end;
            return in_set(pattern.substr(p + 1, *end - p - 2), c);
        }
    }
    next = p + 1;
    return pattern[p] == c;
}

} // namespace

bool label_matches(std::string_view pattern, std::string_view label) {
    return wildcard_match(
        pattern, label, [pattern](std::size_t p, char c, std::size_t& next) { return match_one(pattern, p, c, next); });
}

} // namespace lumenfold::shell::acl
