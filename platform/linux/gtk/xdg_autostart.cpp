/*
 * Turns start-at-login on and off through XDG autostart .desktop entries. XdgAutostart works out
 * the all-users and user folders on each call unless fixed folders were given. It reads entries
 * with GKeyFile to decide their state, and writes them through a temporary file and a rename.
 * Entry text comes from desktop_entry_text: Exec quoting first, then string escaping. is_enabled
 * lets a user entry override the all-users one; enable prefers the all-users folder when writable;
 * disable removes entries, or writes a Hidden=true user copy when the all-users entry cannot be
 * removed.
 */
#include "platform/linux/gtk/xdg_autostart.hpp"

#include "platform/linux/gtk/gobject_ptr.hpp"
#include "platform/os/file_io.hpp"

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace lumenfold::gtk {
namespace {

// The Desktop Entry string escapes, applied after the Exec quoting.
std::string escape_string_value(std::string_view text) {
    std::string out;
    // Each input character is handled once, so a backslash produced here is never escaped again: a
    // tab becomes the two characters backslash and t.
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// The name in ASCII upper or lower case.
std::string cased(std::string_view name, bool upper) {
    std::string out(name);
    // The g_ascii_ case functions change only ASCII letters, so UTF-8 bytes in the name pass
    // through unchanged.
    for (char& c : out) c = static_cast<char>(upper ? g_ascii_toupper(c) : g_ascii_tolower(c));
    return out;
}

bool can_write_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return access(dir.c_str(), W_OK) == 0;
    // A folder that is not there yet can be made when its parent is writable.
    const auto parent = dir.parent_path();
    // Only one level up is checked: if the parent is missing too, the answer is false.
    return !parent.empty() && std::filesystem::is_directory(parent, ec) && access(parent.c_str(), W_OK) == 0;
}

enum class EntryState { Absent, Enabled, Hidden };

Result<EntryState> read_entry(const std::filesystem::path& file) {
    std::error_code ec;
    // exists() with an error code returns false on error, so a folder that cannot be examined
    // reads as Absent.
    if (!std::filesystem::exists(file, ec)) return EntryState::Absent;
    GKeyFile* keys = g_key_file_new();
    GError* raw = nullptr;
    const gboolean loaded = g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, &raw);
    GErrorPtr error(raw);
    if (!loaded) {
        g_key_file_free(keys);
        return fail("could not read " + file.string() + ": " + error_text(error.get()));
    }
    // A missing key, or a value that is not a boolean, sets `missing` and yields the fallback.
    auto flag = [&](const char* key, bool fallback) {
        GError* missing = nullptr;
        const gboolean value = g_key_file_get_boolean(keys, "Desktop Entry", key, &missing);
        if (missing != nullptr) {
            g_error_free(missing);
            return fallback;
        }
        return value != FALSE;
    };
    // Either Hidden=true or X-GNOME-Autostart-enabled=false hides the entry; an entry with neither
    // key is Enabled.
    const bool hidden = flag("Hidden", false) || !flag("X-GNOME-Autostart-enabled", true);
    g_key_file_free(keys);
    return hidden ? EntryState::Hidden : EntryState::Enabled;
}

Status write_file(const std::filesystem::path& file, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return fail("could not create " + file.parent_path().string() + ": " + ec.message());
    // Written beside the entry and renamed over it, so the session never reads half an entry.
    const auto temp = file.parent_path() / ("." + file.filename().string() + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing before checking the stream means a failed final flush is caught as well.
        out.close();
        if (!out) {
            std::filesystem::remove(temp, ec);
            return fail("could not write " + file.string());
        }
    }
    // A rename within one folder replaces an existing entry in a single step.
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return fail("could not write " + file.string() + ": " + ec.message());
    }
    return {};
}

Status remove_file(const std::filesystem::path& file) {
    // A file that is already gone counts as removed, so disabling twice succeeds.
    if (unlink(file.c_str()) == 0 || errno == ENOENT) return {};
    return fail(os::os_error_text("could not remove " + file.string(), errno));
}

Result<std::filesystem::path> program_path() {
    std::error_code ec;
    // /proc/self/exe links to the running binary, giving an absolute path for Exec.
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("could not find this program's path: " + ec.message());
    return path;
}

class XdgAutostart final : public shell::Autostart {
public:
    XdgAutostart(shell::AutostartSettings settings, std::optional<AutostartDirs> dirs)
        : m_settings(std::move(settings)), m_file(autostart_file(m_settings.name)), m_dirs(std::move(dirs)) {}

    Result<bool> is_enabled() override {
        const auto dirs = current();
        const EntryState user = LF_TRY(read_entry(dirs.user / m_file));
        // A user entry decides, whether it enables or hides; only when there is none does the
        // all-users entry count, and with neither the answer is false.
        if (user != EntryState::Absent) return user == EntryState::Enabled;
        return LF_TRY(read_entry(dirs.system / m_file)) == EntryState::Enabled;
    }

    Status enable() override {
        const auto dirs = current();
        const auto text = desktop_entry_text(m_settings, LF_TRY(program_path()));
        // For example, when the test variable points at a writable folder, the entry goes there
        // and any user copy is deleted.
        if (can_write_dir(dirs.system)) {
            LF_TRY(write_file(dirs.system / m_file, text));
            // A user entry (a hiding one above all) would override the all-users entry.
            return remove_file(dirs.user / m_file);
        }
        return write_file(dirs.user / m_file, text);
    }

    Status disable() override {
        const auto dirs = current();
        const auto system_file = dirs.system / m_file;
        bool system_stays = false;
        std::error_code ec;
        // system_stays is true only when an all-users entry exists and could not be removed.
        if (std::filesystem::exists(system_file, ec)) system_stays = !remove_file(system_file);
        if (!system_stays) return remove_file(dirs.user / m_file);
        // The all-users entry cannot go: hide it for this user.
        auto program = program_path();
        std::string text =
            desktop_entry_text(m_settings, program ? *program : std::filesystem::path(cased(m_settings.name, false)));
        const std::string shown = "Hidden=false\n";
        // This turns the line that desktop_entry_text writes into Hidden=true, so the user copy
        // hides the all-users entry.
        if (auto at = text.find(shown); at != std::string::npos) text.replace(at, shown.size(), "Hidden=true\n");
        return write_file(dirs.user / m_file, text);
    }

private:
    // Unfixed folders are resolved on every call, so environment changes between calls take
    // effect.
    AutostartDirs current() const { return m_dirs ? *m_dirs : autostart_dirs(m_settings.name); }

    shell::AutostartSettings m_settings;
    std::string m_file;
    std::optional<AutostartDirs> m_dirs;
};

} // namespace

std::string autostart_file(std::string_view name) { return std::string(name) + ".desktop"; }

AutostartDirs autostart_dirs(std::string_view name) {
    AutostartDirs dirs;
    // For a name "myapp" the variable is MYAPP_AUTOSTART_SYSTEM_DIR; unset or empty falls back to
    // /etc/xdg/autostart.
    const std::string variable = cased(name, true) + "_AUTOSTART_SYSTEM_DIR";
    const char* system = g_getenv(variable.c_str());
    dirs.system = system != nullptr && *system != '\0' ? std::filesystem::path(system)
                                                       : std::filesystem::path("/etc/xdg/autostart");
    // Read the variable each time: GLib's user config folder is fixed at its first use.
    const char* config = g_getenv("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME is used, as the XDG base directory rules require; a
    // relative or empty one falls back to ~/.config.
    if (config != nullptr && config[0] == '/') dirs.user = std::filesystem::path(config) / "autostart";
    else dirs.user = std::filesystem::path(g_get_home_dir()) / ".config" / "autostart";
    return dirs;
}

std::string quote_exec_argument(std::string_view argument) {
    static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string escaped;
    for (char c : argument) {
        // "%" is not reserved, so "50%" becomes 50%% and stays unquoted.
        if (c == '%') escaped += "%%";
        else escaped += c;
    }
    // An empty argument is quoted as "", so it still counts as an argument.
    if (!escaped.empty() && escaped.find_first_of(reserved) == std::string::npos) return escaped;
    std::string quoted = "\"";
    for (char c : escaped) {
        // Inside double quotes these four characters get a backslash: `a b"c` becomes "a b\"c".
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string desktop_entry_text(const shell::AutostartSettings& settings, const std::filesystem::path& program) {
    std::string exec = quote_exec_argument(program.string());
    for (const auto& arg : settings.args) exec += " " + quote_exec_argument(arg);
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + escape_string_value(settings.name) + "\n";
    // The string escapes run over the whole quoted Exec value, so the backslash from quoting is
    // doubled in the file: "a b\\"c".
    text += "Exec=" + escape_string_value(exec) + "\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    text += "Hidden=false\n";
    return text;
}

std::unique_ptr<shell::Autostart> make_xdg_autostart(shell::AutostartSettings settings,
                                                     std::optional<AutostartDirs> dirs) {
    return std::make_unique<XdgAutostart>(std::move(settings), std::move(dirs));
}

} // namespace lumenfold::gtk
