#include "platform/shell/logger.hpp"

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <exception>
#include <string>
#include <system_error>
#include <vector>

namespace lumenfold::shell {
namespace {

// Older log files kept beside the current one when it reaches its size limit.
constexpr std::size_t KEPT_LOG_FILES = 2;

std::string_view level_name(Level level) {
    switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    }
    return "INFO";
}

spdlog::level::level_enum spdlog_level(Level level) {
    switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
    }
    return spdlog::level::info;
}

class SpdLogger final : public Logger {
public:
    SpdLogger(Level max_level, const std::string& name, std::vector<spdlog::sink_ptr> sinks)
        : m_max_level(max_level), m_logger(name, sinks.begin(), sinks.end()) {
        // The level and the target are written by log() itself; spdlog gives the time.
        m_logger.set_pattern("[%Y-%m-%d][%H:%M:%S]%v");
        m_logger.set_level(spdlog::level::trace);
        // Log lines are rare and the last ones before a crash matter most.
        m_logger.flush_on(spdlog::level::trace);
    }

    bool enabled(Level level) const override { return level <= m_max_level; }

    void log(Level level, std::string_view target, std::string_view message) override {
        if (!enabled(level)) return;
        std::string line;
        line.reserve(target.size() + message.size() + 16);
        line.append("[").append(level_name(level)).append("][").append(target).append("] ").append(message);
        try {
            m_logger.log(spdlog_level(level), spdlog::string_view_t(line.data(), line.size()));
        } catch (const std::exception&) {
            // A log line that cannot be written is lost; the program goes on.
        }
    }

private:
    Level m_max_level;
    spdlog::logger m_logger;
};

} // namespace

std::unique_ptr<Logger> make_logger(const LogSettings& settings) {
    std::vector<spdlog::sink_ptr> sinks;
    if (settings.to_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    if (settings.log_dir && !settings.file_name.empty()) {
        try {
            std::error_code ignored;
            std::filesystem::create_directories(*settings.log_dir, ignored);
            const auto file = (*settings.log_dir / settings.file_name).string();
            sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                file, static_cast<std::size_t>(settings.max_file_size), KEPT_LOG_FILES));
        } catch (const std::exception&) {
            // Without a writable log folder the lines still reach standard output.
        }
    }
    return std::make_unique<SpdLogger>(settings.max_level, settings.name, std::move(sinks));
}

} // namespace lumenfold::shell
