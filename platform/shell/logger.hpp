#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumenfold::shell {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

struct LogSettings {
    Level max_level = Level::Info;
    std::uint64_t max_file_size = 40'000;         // bytes per log file
    std::optional<std::filesystem::path> log_dir; // none: standard output only
    std::string file_name;                        // the log file in `log_dir`; none: no file
    std::string name;                             // the logger's own name
    bool to_stdout = true;
};

// The application's logger: every line carries a target (the module path of the code that
// wrote it, such as "program::hosts") and goes to standard output and a size-limited file.
class Logger {
public:
    virtual ~Logger() = default;
    virtual bool enabled(Level level) const = 0;
    virtual void log(Level level, std::string_view target, std::string_view message) = 0;
};

// The real logger (spdlog): one line per record, "[time][LEVEL][target] message".
std::unique_ptr<Logger> make_logger(const LogSettings& settings);

} // namespace lumenfold::shell
