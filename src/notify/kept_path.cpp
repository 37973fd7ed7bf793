#include "src/notify/kept_path.hpp"

namespace lumenfold::notify {

std::optional<std::string> kept_path(const std::optional<std::string>& path) {
    if (!path || path->empty() || (*path)[0] != '/') return std::nullopt;
    if (path->size() > 1 && (*path)[1] == '/') return std::nullopt;
    return path;
}

} // namespace lumenfold::notify
