#pragma once

#include <expected>
#include <string>

namespace lumenfold {

// Every failure in this program is one plain text, the text the user or the page finally sees,
// so the error type is the text itself.
template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

} // namespace lumenfold
