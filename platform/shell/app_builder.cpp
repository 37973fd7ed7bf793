/*
 * Implements AppBuilder. Each feature method records a named setup step, and build creates the
 * App, runs the steps in registration order, makes the invoke key and installs the backend hooks.
 * The steps run against a fully built App, so they can use its folders, context and logger. A
 * failing step fails the build with the feature's name as prefix. If the single-instance step
 * finds another instance running, build answers a null App and runs no later step.
 */
#include "platform/shell/app_impl.hpp"
#include "platform/shell/assets.hpp"

#include <array>
#include <cstddef>

namespace lumenfold::shell {
namespace {

constexpr std::size_t INVOKE_KEY_BYTES = 32;

Result<std::string> make_invoke_key(os::RandomSource* random) {
    // No random source fails the build rather than leaving the key empty.
    if (!random) return fail("no random source for the invoke key");
    std::array<std::byte, INVOKE_KEY_BYTES> bytes{};
    LF_TRY_PREFIXED("failed to make the invoke key: ", random->fill(bytes));
    static constexpr char HEX[] = "0123456789abcdef";
    std::string key;
    key.reserve(bytes.size() * 2);
    // Each byte becomes two lower-case hex digits, high nibble first, so the key is 64 characters;
    // byte 0xA7 gives "a7".
    for (std::byte b : bytes) {
        const auto v = std::to_integer<unsigned>(b);
        key.push_back(HEX[v >> 4]);
        key.push_back(HEX[v & 0xF]);
    }
    return key;
}

// Used when the context has no asset table. Being a function-local static, the pointer that
// serve_asset keeps stays valid for the life of the program.
const EmbeddedAssetTable& empty_assets() {
    static const EmbeddedAssetTable table{};
    return table;
}

} // namespace

AppBuilder& AppBuilder::single_instance(std::function<void(App&, std::vector<std::string>, std::string)> callback) {
    m_second_instance = std::move(callback);
    // The callback is stored now and copied into the Impl by build. This step registers the start
    // with the backend, and a later start's arguments and working folder reach that callback
    // through the weak self cell.
    m_features.push_back({"single-instance", [](App& app) -> Status {
                              auto& impl = *app.m_impl;
                              std::vector<std::string> args = app.args();
                              std::string cwd = impl.os.env ? impl.os.env->current_dir().string() : std::string();
                              std::weak_ptr<App*> weak = impl.self;
                              auto first = impl.backend.claim_single_instance(
                                  impl.context.config.identifier, args, cwd,
                                  [weak](std::vector<std::string> args, std::string cwd) {
                                      auto self = weak.lock();
                                      // A call that arrives after the App is gone, or before its
                                      // constructor filled the cell, is ignored.
                                      if (!self || !*self) return;
                                      App& running = **self;
                                      if (running.m_impl->on_second_instance)
                                          running.m_impl->on_second_instance(running, std::move(args), std::move(cwd));
                                  });
                              // claim_single_instance answers whether this start comes first.
                              // False marks it as handed over, which build checks right after the
                              // step; a failure of the claim fails the step.
                              impl.handed_over = !LF_TRY(std::move(first));
                              return {};
                          }});
    return *this;
}

AppBuilder& AppBuilder::autostart(AutostartSettings settings) {
    m_autostart = settings;
    m_features.push_back({"autostart", [settings](App& app) -> Status {
                              // App::autostart answers null until this step has stored the
                              // backend's Autostart object.
                              app.m_impl->autostart = app.m_impl->backend.make_autostart(settings);
                              return {};
                          }});
    return *this;
}

AppBuilder& AppBuilder::logging(LogSettings settings) {
    m_log = settings;
    m_features.push_back({"log", [settings](App& app) mutable -> Status {
                              // Without a log folder the lines still reach standard output.
                              if (auto dir = app.app_log_dir()) settings.log_dir = *dir;
                              // The logger and file names from the context replace any given in
                              // the settings.
                              settings.name = app.context().names.logger;
                              settings.file_name = app.context().names.log_file;
                              app.m_impl->logger = make_logger(settings);
                              // An icon error found before any logger existed is logged now.
                              if (const auto& icon_error = app.context().default_window_icon_error)
                                  app.log(Level::Warn, app.m_impl->log_target(), *icon_error);
                              return {};
                          }});
    return *this;
}

AppBuilder& AppBuilder::opener() {
    m_features.push_back({"opener", [](App& app) -> Status {
                              app.m_impl->opener = true;
                              return {};
                          }});
    return *this;
}

AppBuilder& AppBuilder::plugin(std::string name, std::function<Status(App&)> setup) {
    m_features.push_back(
        {std::move(name), [setup = std::move(setup)](App& app) -> Status { return setup ? setup(app) : Status{}; }});
    return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
    // invoke_handler and setup add no feature. build copies their values into the Impl, and a
    // later call replaces an earlier one.
    m_handler = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
    m_setup = std::move(hook);
    return *this;
}

std::vector<std::string> AppBuilder::feature_names() const {
    std::vector<std::string> names;
    for (const auto& feature : m_features) names.push_back(feature.name);
    return names;
}

Result<std::unique_ptr<App>> AppBuilder::build(Backend& backend, os::Os os, AppContext context) {
    // The handler, hook and callback are copied rather than moved, so the builder keeps them.
    auto impl = std::make_unique<App::Impl>(backend, os, std::move(context));
    impl->command_handler = m_handler;
    impl->setup_hook = m_setup;
    impl->on_second_instance = m_second_instance;
    // App's constructor is private and only AppBuilder is its friend, so new is used where
    // make_unique would have no access.
    std::unique_ptr<App> app(new App(std::move(impl)));

    // Steps run one at a time in registration order. The first failure ends build with a message
    // such as "log: " + its text.
    for (const auto& feature : m_features) {
        LF_TRY_PREFIXED(feature.name + ": ", feature.setup(*app));
        // A running instance took this start: nothing else of it may happen.
        if (app->m_impl->handed_over) return std::unique_ptr<App>{};
    }

    // The hooks are made after every feature step, so they see the names, scripts and assets the
    // context holds and the logger the steps installed.
    auto make_hooks = [](App& app, App::Impl& impl) {
        std::weak_ptr<App*> weak = impl.self;
        auto with_app = [weak](auto&& f) {
            // The lock keeps the cell alive for the call and skips the call when the cell is gone
            // or still null.
            if (auto self = weak.lock(); self && *self) f(**self);
        };
        BackendHooks hooks;
        hooks.on_page_call = [with_app](PageCall call) {
            with_app([&](App& a) { a.handle_page_call(std::move(call)); });
        };
        hooks.on_page_replaced = [with_app](const std::string& label) {
            with_app([&](App& a) { a.page_replaced(label); });
        };
        // Closing the last window goes through request_exit, which carries no code, rather than
        // ending the loop directly.
        hooks.on_last_window_closed = [with_app] { with_app([](App& a) { a.request_exit(); }); };
        hooks.on_session_end = [with_app] { with_app([](App& a) { a.session_end(); }); };
        hooks.on_display_lost = [with_app](const std::string& name) {
            with_app([&](App& a) { a.display_lost(name); });
        };
        const EmbeddedAssetTable* assets = impl.context.assets ? impl.context.assets : &empty_assets();
        hooks.serve_asset = [with_app, assets](std::string_view path) -> Result<std::pair<std::string, std::string>> {
            // A missing asset is logged through the App, if it still exists, and is also returned
            // as a failure to the backend.
            auto found = find_asset(*assets, path);
            if (!found) {
                with_app([&](App& a) { a.log(Level::Error, a.m_impl->log_target(), found.error()); });
                return fail(found.error());
            }
            auto mime = mime_type_for(found->key);
            return std::pair{std::move(found->bytes), std::move(mime)};
        };
        hooks.page_api_scripts = impl.context.page_api_scripts;
        hooks.names = impl.context.names;
        hooks.invoke_key = impl.invoke_key;
        hooks.default_window_icon = impl.context.default_window_icon;
        // Without a local data folder the web view gets no data folder. The failure is logged but
        // does not stop the build.
        if (auto dir = app.app_local_data_dir()) {
            hooks.webview_data_dir = *dir;
        } else {
            app.log(Level::Error, impl.log_target(), "failed to resolve the web view data folder: " + dir.error());
        }
        return hooks;
    };

    // The key has to exist before make_hooks runs, because the hooks take their own copy of it.
    app->m_impl->invoke_key = LF_TRY(make_invoke_key(os.random));
    // Installed last, after the features and the key, so the backend only gets the hooks once the
    // App is complete.
    backend.install(make_hooks(*app, *app->m_impl));
    return app;
}

} // namespace lumenfold::shell
