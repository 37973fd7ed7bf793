#pragma once

#include "platform/result.hpp"
#include "platform/shell/page_call.hpp"

#include <optional>
#include <string>

namespace lumenfold::files {

// Each answers an error on this build, after checking its link or reference; `page_address` is
// the address of the document that called.
Result<shell::Json> file_save(const std::string& page_address, const std::string& url);
Result<shell::Json> file_open(const std::string& page_address, const std::string& url);
Result<shell::Json> file_open_saved(const std::string& uri);

} // namespace lumenfold::files
