#include "platform/shell/feature_scripts.hpp"

namespace lumenfold::shell {

// The commands these objects call are refused unless a grant names them; the objects exist so a
// page sees the same interface whatever it is granted.

std::string_view autostart_page_api_script() {
    return R"JS((function () {
  var api = window.__LUMENFOLD__;
  if (!api || window.__LUMENFOLD_AUTOSTART__) return;
  var invoke = api.core.invoke;
  Object.defineProperty(window, "__LUMENFOLD_AUTOSTART__", { value: Object.freeze({
    enable: function () { return invoke("plugin:autostart|enable"); },
    disable: function () { return invoke("plugin:autostart|disable"); },
    isEnabled: function () { return invoke("plugin:autostart|is_enabled"); }
  }) });
})();
)JS";
}

std::string_view log_page_api_script() {
    return R"JS((function () {
  var api = window.__LUMENFOLD__;
  if (!api || window.__LUMENFOLD_LOG__) return;
  var invoke = api.core.invoke;
  function log(level, message) { return invoke("plugin:log|log", { level: level, message: String(message) }); }
  Object.defineProperty(window, "__LUMENFOLD_LOG__", { value: Object.freeze({
    log: log,
    trace: function (m) { return log(5, m); },
    debug: function (m) { return log(4, m); },
    info: function (m) { return log(3, m); },
    warn: function (m) { return log(2, m); },
    error: function (m) { return log(1, m); }
  }) });
})();
)JS";
}

std::string_view opener_page_api_script() {
    return R"JS((function () {
  var api = window.__LUMENFOLD__;
  if (!api || window.__LUMENFOLD_OPENER__) return;
  var invoke = api.core.invoke;
  Object.defineProperty(window, "__LUMENFOLD_OPENER__", { value: Object.freeze({
    openUrl: function (url, openWith) { return invoke("plugin:opener|open_url", { url: url, with: openWith }); },
    openPath: function (path, openWith) { return invoke("plugin:opener|open_path", { path: path, with: openWith }); },
    revealItemInDir: function (path) { return invoke("plugin:opener|reveal_item_in_dir", { path: path }); }
  }) });
})();
)JS";
}

} // namespace lumenfold::shell
