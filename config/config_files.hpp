#pragma once

// The built-in configuration files, compiled into the program from config/.

#include <optional>
#include <span>
#include <string_view>

namespace lumenfold::config {

struct ConfigFile {
    std::string_view path; // under config/: "manifests.json", "capabilities/picker.json"
    std::string_view text;
};

// Every built-in configuration file, in the order the build lists them.
std::span<const ConfigFile> config_files();

// The text of the built-in file at this path under config/; none when no such file was built in.
std::optional<std::string_view> config_file(std::string_view path);

} // namespace lumenfold::config
