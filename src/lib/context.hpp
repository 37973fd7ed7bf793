#pragma once

// Lumenfold's application context, which the program hands to the shell: its identity, its
// built-in pages, its window icon and the permission registry of its configuration files.

#include "platform/result.hpp"
#include "platform/shell/acl/registry.hpp"
#include "platform/shell/context.hpp"

#include <memory>
#include <string_view>

namespace lumenfold::lib {

// The names of the shell's own parts as this program's pages, files and logs know them: the own
// origin lumenfold://app, window.__LUMENFOLD__ and its features' objects, the relay's world
// "lumenfold", the log file Lumenfold.log.
shell::ShellNames shell_names();

// The context for a run on `platform`, the backend's name for it. Fails when the permission
// registry cannot be loaded.
Result<shell::AppContext> build_app_context(std::string_view platform);

// The registry of the configuration compiled in from config/: the manifests, and the static
// capabilities that capabilities.json lists, resolved for `platform`.
Result<std::unique_ptr<shell::acl::Registry>> load_builtin_registry(std::string_view platform);

} // namespace lumenfold::lib
