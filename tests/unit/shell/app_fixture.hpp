#pragma once

#include "platform/fake/fake_backend.hpp"
#include "platform/fake/fake_os.hpp"
#include "platform/shell/app.hpp"
#include "src/lib/context.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lumenfold::shell::testing {

// An application on the fake backend with the real context and registry.
class AppFixture : public ::testing::Test {
protected:
    os::Os os() { return {&env, &folders, &random, &clock, nullptr, nullptr}; }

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
        auto built = builder.build(backend, os(), lib::build_app_context(backend.platform()).value());
        ASSERT_TRUE(built) << built.error();
        ASSERT_NE(*built, nullptr);
        app = std::move(*built);
        app->set_fatal_handler([this](const std::string& message) { fatal_messages.push_back(message); });
    }

    std::filesystem::path local_dir() const { return folders.root() / "local" / "com.corvantis.lumenfold"; }

    fake::FakeBackend backend;
    fake::FakeEnvironment env;
    fake::FakeFolders folders;
    fake::FakeRandom random;
    fake::FakeClock clock;
    std::vector<std::pair<std::vector<std::string>, std::string>> second_starts;
    std::vector<std::string> fatal_messages;
    std::unique_ptr<App> app; // last: it goes before the backend and OS facilities it uses
};

} // namespace lumenfold::shell::testing
