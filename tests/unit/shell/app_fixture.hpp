#pragma once

#include "tests/fixtures/fake_app.hpp"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace lumenfold::shell::testing {

// The fake application with the features of the program, and its fatal stops written down.
class AppFixture : public lumenfold::testing::FakeApp {
protected:
    // The application's callbacks write into this fixture's own lists: it goes before them.
    ~AppFixture() override { app.reset(); }

    static LogSettings program_log_settings() {
        LogSettings settings;
        settings.max_level = Level::Info;
        settings.max_file_size = 1'000'000;
        return settings;
    }

    // The features of the program, in its order, with the given handler and setup hook.
    AppBuilder program_builder(CommandHandler handler = {}, SetupHook setup = {}) {
        AppBuilder builder;
        builder
            .single_instance([this](App&, std::vector<std::string> args, std::string cwd) {
                second_starts.push_back({std::move(args), std::move(cwd)});
            })
            .autostart({"Lumenfold", {"--autostart"}})
            .logging(program_log_settings())
            .opener()
            .plugin("speech")
            .plugin("files")
            .invoke_handler(std::move(handler))
            .setup(std::move(setup));
        return builder;
    }

    // Builds `builder`; the fatal stop is recorded instead of ending the test.
    void build(AppBuilder& builder) {
        FakeApp::build(builder);
        if (app) app->set_fatal_handler([this](const std::string& message) { fatal_messages.push_back(message); });
    }

    std::filesystem::path local_dir() const { return folders.root() / "local" / "com.corvantis.lumenfold"; }

    std::vector<std::pair<std::vector<std::string>, std::string>> second_starts;
    std::vector<std::string> fatal_messages;
};

} // namespace lumenfold::shell::testing
