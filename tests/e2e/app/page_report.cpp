#include "tests/e2e/app/page_report.hpp"

#include <sstream>

namespace lumenfold::testing {

std::string host_page(const std::string& script, const std::string& head) {
    return R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Test host</title>)" +
           head + R"(</head>
<body><script>
(async function () {
  var desktop = window.lumenfoldDesktop;
  function reportText(name, text) {
    return fetch("/report?" + name + "=" + encodeURIComponent(text), { cache: "no-store" });
  }
  function report(name, value) {
    return reportText(name, JSON.stringify(value));
  }
  async function act(action, args) {
    try {
      return { ok: await desktop.deviceAction({ action: action, args: args, requester: "Ann" }) };
    } catch (error) {
      return { error: typeof error === "string" ? error : (error && error.message) || String(error) };
    }
  }
)" + script +
           R"(
})();
</script></body></html>)";
}

std::map<std::string, fixtures::HttpResponse> host_routes(const std::string& page) {
    return {{"/", {200, "text/html; charset=utf-8", page, {}}},
            {"/public-config.json", {200, "application/json", R"({"resource":"test-host"})", {}}}};
}

std::string percent_decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i] == '+' ? ' ' : text[i]);
        }
    }
    return out;
}

std::optional<std::string> reported(const fixtures::HttpServer& server, const std::string& name) {
    const std::string prefix = "/report?" + name + "=";
    for (const auto& target : server.requests())
        if (target.starts_with(prefix)) return percent_decode(target.substr(prefix.size()));
    return std::nullopt;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string host_list_file(const std::string& origin) {
    return "{\n  \"current\": \"" + origin + "\",\n  \"hosts\": [\n    \"" + origin + "\"\n  ]\n}";
}

} // namespace lumenfold::testing
