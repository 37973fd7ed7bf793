#include "platform/fake/fake_os.hpp"
#include "platform/shell/logger.hpp"
#include "tests/fixtures/read_text.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace lumenfold::shell {
namespace {

using lumenfold::testing::read_text;

class LoggerTest : public ::testing::Test {
protected:
    // A logger that writes only to the file shell.log in `folder`.
    static LogSettings to_file(Level max_level, std::uint64_t max_file_size, std::filesystem::path folder) {
        return {.max_level = max_level,
                .max_file_size = max_file_size,
                .log_dir = std::move(folder),
                .file_name = "shell.log",
                .name = "shell",
                .to_stdout = false};
    }

    fake::FakeFolders folders;
    std::filesystem::path dir = folders.root() / "logs";
};

TEST_F(LoggerTest, WritesOneLineWithTimeLevelAndTarget) {
    auto logger = make_logger(to_file(Level::Info, 40'000, dir));
    logger->log(Level::Info, "lumenfold_lib", "[app] Lumenfold 0.1.0 started");
    logger->log(Level::Warn, "lumenfold_lib::hosts", "[hosts] braces {} stay {0}");
    const auto text = read_text(dir / "shell.log");
    const std::regex expected(
        R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[INFO\]\[lumenfold_lib\] \[app\] Lumenfold 0\.1\.0 started\n)"
        R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[WARN\]\[lumenfold_lib::hosts\] \[hosts\] braces \{\} stay \{0\}\n)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LoggerTest, FiltersAboveTheMaximumLevel) {
    auto logger = make_logger(to_file(Level::Warn, 40'000, dir));
    EXPECT_TRUE(logger->enabled(Level::Error));
    EXPECT_TRUE(logger->enabled(Level::Warn));
    EXPECT_FALSE(logger->enabled(Level::Info));
    logger->log(Level::Info, "t", "hidden");
    logger->log(Level::Error, "t", "shown");
    const auto text = read_text(dir / "shell.log");
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    EXPECT_NE(text.find("[ERROR][t] shown"), std::string::npos);
}

TEST_F(LoggerTest, KeepsEachFileWithinItsSizeAndAFewOldOnes) {
    constexpr std::uint64_t limit = 400;
    auto logger = make_logger(to_file(Level::Info, limit, dir));
    for (int i = 0; i < 60; ++i) logger->log(Level::Info, "t", "line number " + std::to_string(i));
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        ++files;
        EXPECT_LE(entry.file_size(), limit) << entry.path();
    }
    EXPECT_EQ(files, 3u);
    EXPECT_NE(read_text(dir / "shell.log").find("line number 59"), std::string::npos);
}

TEST_F(LoggerTest, WithoutAUsableFolderStillLogs) {
    std::ofstream(folders.root() / "not-a-folder") << "x";
    auto logger = make_logger(to_file(Level::Info, 40'000, folders.root() / "not-a-folder"));
    ASSERT_NE(logger, nullptr);
    logger->log(Level::Info, "t", "goes nowhere but does not fail");
    EXPECT_TRUE(logger->enabled(Level::Info));
}

} // namespace
} // namespace lumenfold::shell
