/*
 * Assembles the permission registry from configuration compiled into the program: the manifests,
 * the app commands and every capability file that capabilities.json names, in the order listed
 * there. Any missing file, unparsable list or non-text name fails the whole load, so there is
 * never a partial registry.
 */
#include "src/lib/context.hpp"

#include "config/config_files.hpp"

#include <nlohmann/json.hpp>

namespace lumenfold::lib {

Result<std::unique_ptr<shell::acl::Registry>> load_builtin_registry(std::string_view platform) {
    auto manifests = config::config_file("manifests.json");
    auto app_commands = config::config_file("app-commands.json");
    auto listed = config::config_file("capabilities.json");
    if (!manifests || !app_commands || !listed) return fail("built-in configuration is incomplete");

    shell::acl::RegistrySources sources{
        .manifests = *manifests, .app_commands = *app_commands, .capabilities = {}, .platform = platform};
    // Parsed without exceptions: with no callback and false, bad JSON gives a discarded value,
    // which the next check turns into a failure.
    nlohmann::json names = nlohmann::json::parse(*listed, nullptr, false);
    if (names.is_discarded() || !names.is_object() || !names.contains("capabilities") ||
        !names["capabilities"].is_array())
        return fail("capabilities.json does not list the capabilities");
    for (const nlohmann::json& name : names["capabilities"]) {
        if (!name.is_string()) return fail("capabilities.json names a capability by a non-text");
        // A listed name "x" is looked up as capabilities/x.json among the built-in files.
        std::string path = "capabilities/" + name.get<std::string>() + ".json";
        auto text = config::config_file(path);
        if (!text) return fail("capability file " + path + " is not built in");
        sources.capabilities.push_back(*text);
    }
    return shell::acl::load_registry(sources);
}

} // namespace lumenfold::lib
