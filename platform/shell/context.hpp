#pragma once

// The application context: what the program hands the shell about itself (identity, package
// information, default window icon, built-in pages, page API scripts and the permission
// registry). The program builds it once, before the shell.

#include "platform/result.hpp"
#include "platform/shell/acl/authority.hpp"
#include "platform/shell/acl/registry.hpp" // AppContext owns the registry, so its type is complete here
#include "platform/shell/names.hpp"
#include "platform/shell/tray.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumenfold::shell {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;   // pre-release part, empty when none
    std::string build; // build part, empty when none
    std::string to_string() const;
    static Result<SemVer> parse(std::string_view text);
    friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct AppConfig {
    std::string product_name; // "Lumenfold"
    std::string version;      // "0.1.0"
    std::string identifier;   // "com.corvantis.lumenfold"
};

struct PackageInfo {
    std::string name;
    SemVer version;
};

// One built-in page as stored in the program: Brotli-compressed bytes.
struct AssetEntry {
    std::string_view key; // "/index.html"
    std::span<const std::uint8_t> stored;
};

struct EmbeddedAssetTable {
    std::span<const AssetEntry> assets;
};

struct AppContext {
    AppConfig config;
    ShellNames names;
    PackageInfo package;
    std::optional<RgbaImage> default_window_icon;
    // Why there is no default window icon; the shell logs it as a warning once logging runs.
    std::optional<std::string> default_window_icon_error;
    const EmbeddedAssetTable* assets = nullptr;
    std::vector<std::string> page_api_scripts;
    std::unique_ptr<acl::Registry> registry;
};

// Decodes an asset's stored stream.
Result<std::string> decode_asset(const AssetEntry& entry);
// The own origin's lookup: path as requested -> the decoded page, or "asset not found: " + path.
Result<std::string> lookup_asset(const EmbeddedAssetTable& table, std::string_view request_path);

} // namespace lumenfold::shell
