#include "platform/shell/assets.hpp"

#include "platform/text/url/percent_encoding.hpp"
#include "platform/text/utf8_lossy.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>
#include <optional>

namespace lumenfold::shell {
namespace {

const AssetEntry* find_entry(const EmbeddedAssetTable& table, std::string_view candidate) {
    std::string key = candidate.starts_with('/') ? std::string(candidate) : "/" + std::string(candidate);
    for (const auto& entry : table.assets)
        if (entry.key == key) return &entry;
    return nullptr;
}

} // namespace

std::string percent_decode_path(std::string_view path) {
    return text::utf8_lossy(text::url_detail::percent_decode(path));
}

Result<std::string> decode_asset(const AssetEntry& entry) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return fail("failed to create the Brotli decoder");
    std::string out;
    std::array<std::uint8_t, 16384> buffer{};
    const std::uint8_t* next_in = entry.stored.data();
    std::size_t available_in = entry.stored.size();
    for (;;) {
        std::uint8_t* next_out = buffer.data();
        std::size_t available_out = buffer.size();
        const auto result =
            BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS: return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: continue;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            return fail("failed to decompress the asset " + std::string(entry.key) + ": unexpected end of stream");
        case BROTLI_DECODER_RESULT_ERROR:
        default:
            return fail("failed to decompress the asset " + std::string(entry.key) + ": " +
                        BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
        }
    }
}

Result<FoundAsset> find_asset(const EmbeddedAssetTable& table, std::string_view request_path) {
    std::string_view trimmed = request_path;
    if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    std::string path = percent_decode_path(trimmed);
    if (path.empty()) {
        path = "index.html";
    } else if (path.starts_with('/')) {
        path.erase(0, 1);
    }
    const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html", "index.html"};
    for (const auto& candidate : candidates) {
        if (const AssetEntry* entry = find_entry(table, candidate)) {
            auto bytes = LF_TRY(decode_asset(*entry));
            return FoundAsset{std::string(entry->key), std::move(bytes)};
        }
    }
    return fail("asset not found: " + path);
}

Result<std::string> lookup_asset(const EmbeddedAssetTable& table, std::string_view request_path) {
    return LF_TRY(find_asset(table, request_path)).bytes;
}

std::string mime_type_for(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string ext(name.substr(dot + 1));
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types{{
        {"html", "text/html"},
        {"htm", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"ico", "image/vnd.microsoft.icon"},
        {"webp", "image/webp"},
        {"woff2", "font/woff2"},
        {"txt", "text/plain"},
        {"wasm", "application/wasm"},
    }};
    for (const auto& [extension, type] : types)
        if (extension == ext) return std::string(type);
    return "application/octet-stream";
}

} // namespace lumenfold::shell
