#include "platform/linux/os/linux_system.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <unistd.h>

namespace lumenfold::linux_os {
namespace {

constexpr const char* UNKNOWN_PATH = "unknown path";

std::optional<std::filesystem::path> home_dir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::filesystem::path(home);
    // No HOME: the password database still knows this user's home folder.
    if (const passwd* entry = getpwuid(getuid());
        entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
        return std::filesystem::path(entry->pw_dir);
    return std::nullopt;
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are to be
// ignored), else the default under home.
Result<std::filesystem::path> base_dir(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return std::filesystem::path(value);
    auto home = home_dir();
    if (!home) return fail(UNKNOWN_PATH);
    return *home / fallback;
}

} // namespace

std::optional<std::filesystem::path> download_dir_from_user_dirs(std::string_view text,
                                                                 const std::filesystem::path& home) {
    std::optional<std::filesystem::path> found;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!line.starts_with("XDG_DOWNLOAD_DIR")) continue;
        line.remove_prefix(16);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!line.starts_with("=")) continue;
        line.remove_prefix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!line.starts_with("\"")) continue;
        line.remove_prefix(1);
        // Up to the closing quote; a backslash takes the next character as it is.
        std::string value;
        bool closed = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value += line[i];
            }
        }
        if (!closed) continue;
        std::filesystem::path path;
        if (value.starts_with("$HOME")) {
            std::string rest = value.substr(5);
            if (!rest.empty() && rest.front() != '/') continue;
            while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
            // A folder set to the home folder itself means the folder is turned off.
            if (rest.empty()) {
                found.reset();
                continue;
            }
            path = home / rest;
        } else if (value.starts_with("/")) {
            path = value;
        } else {
            continue;
        }
        found = path; // the last assignment in the file wins, as in the shell that reads it
    }
    return found;
}

Result<std::filesystem::path> LinuxFolders::roaming_app_data() { return base_dir("XDG_CONFIG_HOME", ".config"); }

Result<std::filesystem::path> LinuxFolders::local_app_data() { return base_dir("XDG_DATA_HOME", ".local/share"); }

Result<std::filesystem::path> LinuxFolders::downloads() {
    auto home = home_dir();
    if (!home) return fail(UNKNOWN_PATH);
    auto config = base_dir("XDG_CONFIG_HOME", ".config");
    if (config) {
        std::ifstream in(*config / "user-dirs.dirs", std::ios::binary);
        if (in) {
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (auto dir = download_dir_from_user_dirs(text, *home)) return *dir;
        }
    }
    return *home / "Downloads";
}

} // namespace lumenfold::linux_os
