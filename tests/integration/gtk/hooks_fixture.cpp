/*
 * Supplies HooksTest's two static hooks: the real page API script and the program's shell names,
 * taken from the library.
 */
#include "tests/integration/gtk/hooks_fixture.hpp"

#include "platform/shell/scripts.hpp"
#include "src/lib/context.hpp"

namespace lumenfold::gtk_test {

std::vector<std::string> HooksTest::page_api_scripts() { return {std::string(shell::page_api_script())}; }

shell::ShellNames HooksTest::names() { return lib::shell_names(); }

} // namespace lumenfold::gtk_test
