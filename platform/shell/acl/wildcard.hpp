#pragma once

// The one matcher of the patterns in which "*" stands for any run of characters.

#include <cstddef>
#include <string_view>

namespace lumenfold::shell::acl {

// Whether `pattern` matches the whole of `text`. "*" stands for any run of characters; every
// other element of the pattern is matched by `one(p, c, next)`: whether the element at `p`
// matches the character `c`, with `next` set to the element after it. On a mismatch the last
// "*" takes one character more, which keeps the match linear in practice.
template <class MatchOne>
bool wildcard_match(std::string_view pattern, std::string_view text, MatchOne&& one) {
    constexpr std::size_t none = std::string_view::npos;
    std::size_t p = 0;
    std::size_t t = 0;
    // Where the last "*" resumes and how much of the text it has taken so far.
    std::size_t star_p = none;
    std::size_t star_t = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star_p = ++p;
            star_t = t;
            continue;
        }
        std::size_t next = 0;
        if (p < pattern.size() && one(p, text[t], next)) {
            p = next;
            ++t;
            continue;
        }
        if (star_p == none) return false;
        p = star_p;
        t = ++star_t;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

} // namespace lumenfold::shell::acl
