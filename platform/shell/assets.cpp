#include "platform/shell/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>
#include <optional>

namespace lumenfold::shell {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Replaces every maximal ill-formed subsequence with one U+FFFD, as browsers decode.
std::string utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        std::size_t need = 0;
        unsigned char lower = 0x80, upper = 0xBF;
        if (b < 0x80) {
            out.push_back(char(b));
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0) lower = 0xA0;
            if (b == 0xED) upper = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) lower = 0x90;
            if (b == 0xF4) upper = 0x8F;
        } else {
            out.append(REPLACEMENT);
            ++i;
            continue;
        }
        std::size_t j = 1;
        for (; j <= need; ++j) {
            if (i + j >= bytes.size()) break;
            const auto c = static_cast<unsigned char>(bytes[i + j]);
            const unsigned char lo = j == 1 ? lower : 0x80;
            const unsigned char hi = j == 1 ? upper : 0xBF;
            if (c < lo || c > hi) break;
        }
        if (j == need + 1) {
            out.append(bytes.substr(i, need + 1));
            i += need + 1;
        } else {
            out.append(REPLACEMENT);
            i += j;
        }
    }
    return out;
}

const AssetEntry* find_entry(const EmbeddedAssetTable& table, std::string_view candidate) {
    std::string key = candidate.starts_with('/') ? std::string(candidate) : "/" + std::string(candidate);
    for (const auto& entry : table.assets)
        if (entry.key == key) return &entry;
    return nullptr;
}

} // namespace

std::string percent_decode_path(std::string_view path) {
    std::string bytes;
    bytes.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size()) {
            const int hi = hex_value(path[i + 1]);
            const int lo = hex_value(path[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        bytes.push_back(path[i]);
    }
    return utf8_lossy(bytes);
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
