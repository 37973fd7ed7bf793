#pragma once

// Window and web-view label patterns.

#include <string_view>

namespace lumenfold::shell::acl {

// Matches a whole label: "*" stands for any run of characters, "?" for one character, and
// "[set]" for one character of the set (ranges "a-z" and a leading "!" for "not in the set" are
// understood). A "[" without its "]" is an ordinary character.
bool label_matches(std::string_view pattern, std::string_view label);

} // namespace lumenfold::shell::acl
