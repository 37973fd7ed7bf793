#include "platform/text/replace_all.hpp"

namespace lumenfold::text {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t begin = 0;
    for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from, begin)) {
        out.append(text.substr(begin, at - begin));
        out.append(to);
        begin = at + from.size();
    }
    out.append(text.substr(begin));
    return out;
}

} // namespace lumenfold::text
