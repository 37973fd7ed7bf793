#include "platform/shell/feature_scripts.hpp"

#include "platform/text/replace_all.hpp"

namespace lumenfold::shell {
namespace {

// The text with "{self}" replaced by the feature's page global and "{api}" by the page API's.
std::string with_globals(std::string_view text, const ShellNames& names, std::string_view feature) {
    return text::replace_all(text::replace_all(text, "{self}", page_global(names, feature)), "{api}",
                             page_global(names));
}

} // namespace

// The commands these objects call are refused unless a grant names them; the objects exist so a
// page sees the same interface whatever it is granted.

std::string autostart_page_api_script(const ShellNames& names) {
    return with_globals(R"JS((function () {
  var api = window.{api};
  if (!api || window.{self}) return;
  var invoke = api.core.invoke;
  Object.defineProperty(window, "{self}", { value: Object.freeze({
    enable: function () { return invoke("plugin:autostart|enable"); },
    disable: function () { return invoke("plugin:autostart|disable"); },
    isEnabled: function () { return invoke("plugin:autostart|is_enabled"); }
  }) });
})();
)JS",
                        names, "AUTOSTART");
}

std::string log_page_api_script(const ShellNames& names) {
    return with_globals(R"JS((function () {
  var api = window.{api};
  if (!api || window.{self}) return;
  var invoke = api.core.invoke;
  function log(level, message) { return invoke("plugin:log|log", { level: level, message: String(message) }); }
  Object.defineProperty(window, "{self}", { value: Object.freeze({
    log: log,
    trace: function (m) { return log(5, m); },
    debug: function (m) { return log(4, m); },
    info: function (m) { return log(3, m); },
    warn: function (m) { return log(2, m); },
    error: function (m) { return log(1, m); }
  }) });
})();
)JS",
                        names, "LOG");
}

std::string opener_page_api_script(const ShellNames& names) {
    return with_globals(R"JS((function () {
  var api = window.{api};
  if (!api || window.{self}) return;
  var invoke = api.core.invoke;
  Object.defineProperty(window, "{self}", { value: Object.freeze({
    openUrl: function (url, openWith) { return invoke("plugin:opener|open_url", { url: url, with: openWith }); },
    openPath: function (path, openWith) { return invoke("plugin:opener|open_path", { path: path, with: openWith }); },
    revealItemInDir: function (path) { return invoke("plugin:opener|reveal_item_in_dir", { path: path }); }
  }) });
})();
)JS",
                        names, "OPENER");
}

} // namespace lumenfold::shell
