#include "src/device/action_log.hpp"

#include "platform/os/atomic_file.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>

namespace lumenfold::device {
namespace {

std::uint64_t wall_clock_seconds(shell::App& app) {
    if (os::Clock* clock = app.os().clock) return clock->unix_seconds();
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

} // namespace

std::string action_log_message(std::string_view who, std::string_view summary) {
    std::string message = "[device] ";
    message.append(who).append(": ").append(summary);
    return message;
}

std::string action_log_line(std::uint64_t unix_seconds, std::string_view who, std::string_view summary) {
    std::string line = std::to_string(unix_seconds);
    line.append(" ").append(who).append(": ").append(summary).append("\n");
    return line;
}

void log_device_action(shell::App& app, std::string_view who, std::string_view summary) {
    // The logger comes first, so the entry is kept even when the file line is lost.
    if (app.log_enabled(shell::Level::Info))
        app.log(shell::Level::Info, DEVICE_LOG_TARGET, action_log_message(who, summary));

    auto dir = app.app_log_dir();
    if (!dir) return;
    std::error_code ignored;
    std::filesystem::create_directories(*dir, ignored);
    // Concurrent callers each append their whole line with one write, so no line splits another.
    (void)os::append_file(*dir / ACTION_LOG_FILE_NAME, action_log_line(wall_clock_seconds(app), who, summary));
}

} // namespace lumenfold::device
