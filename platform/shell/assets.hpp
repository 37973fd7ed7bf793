#pragma once

// The own origin's asset lookup, with the key that answered and the type it is served as.

#include "platform/result.hpp"
#include "platform/shell/context.hpp"

#include <string>
#include <string_view>

namespace lumenfold::shell {

struct FoundAsset {
    std::string key;   // the table key that answered: "/index.html"
    std::string bytes; // decoded
};

// The lookup of lookup_asset(), also naming the key that answered.
Result<FoundAsset> find_asset(const EmbeddedAssetTable& table, std::string_view request_path);

// Percent-decodes a request path; byte sequences that are not UTF-8 become U+FFFD.
std::string percent_decode_path(std::string_view path);

// The MIME type of a path by its extension, without parameters: "text/html".
std::string mime_type_for(std::string_view path);

} // namespace lumenfold::shell
