#pragma once

#include "platform/result.hpp"
#include "platform/shell/app.hpp"

#include <optional>
#include <string>

namespace lumenfold::files {

// Each answers an error on this build, after checking its link or reference.
Result<shell::Json> file_save(shell::App& app, const std::string& window_label, const std::string& url);
Result<shell::Json> file_open(shell::App& app, const std::string& window_label, const std::string& url);
Result<shell::Json> file_open_saved(const std::string& uri);

} // namespace lumenfold::files
