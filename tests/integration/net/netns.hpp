#pragma once

#include <string>

namespace lumenfold::net_test {

// Empty when this program runs in a network namespace of its own; else why not.
std::string& netns_problem();

} // namespace lumenfold::net_test
