#pragma once

#include <string>
#include <string_view>

namespace lumenfold::shell {

// The host of the own origin, <scheme>://app, on which the shell serves the built-in pages.
inline constexpr std::string_view OWN_HOST = "app";

// The names under which the shell's own parts appear to pages, on disk and in the log. The
// program picks them; pages, files and log readers know them, so once chosen they stay.
struct ShellNames {
    std::string scheme;         // the own origin's scheme: <scheme>://app
    std::string page_prefix;    // the page API object is window.<prefix>__, a feature's window.<prefix>_<FEATURE>__
    std::string script_world;   // the relay's script world, and the name of its message handler there
    std::string event_function; // the page function that hands an event to the page's listeners
    std::string logger;         // the logger's own name
    std::string log_file;       // the shell's log file in the log folder
    std::string log_target;     // the target of the shell's own log lines
};

// The own origin: <scheme>://app.
std::string own_origin(const ShellNames& names);
// A page global of the page API: window.<prefix>__ without `feature`, window.<prefix>_<feature>__ with one.
std::string page_global(const ShellNames& names, std::string_view feature = {});

} // namespace lumenfold::shell
