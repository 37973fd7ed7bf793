#pragma once

// Lumenfold's application context, which the program hands to the shell: its identity, its
// built-in pages, its window icon and the permission registry of its configuration files.

#include "platform/result.hpp"
#include "platform/shell/acl/registry.hpp"
#include "platform/shell/context.hpp"

#include <memory>

namespace lumenfold::lib {

// Fails when the permission registry cannot be loaded.
Result<shell::AppContext> build_app_context();

// The registry of the configuration compiled in from config/: the manifests, and the static
// capabilities that capabilities.json lists, resolved.
Result<std::unique_ptr<shell::acl::Registry>> load_builtin_registry();

} // namespace lumenfold::lib
