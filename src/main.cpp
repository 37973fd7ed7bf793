// The one place that picks the real platform: GTK 3 + WebKitGTK 4.1 on X11.

#include "platform/linux/gtk/gtk_backend.hpp"
#include "platform/linux/gtk/gtk_clipboard.hpp"
#include "platform/linux/notify/libnotify_toasts.hpp"
#include "platform/linux/os/linux_processes.hpp"
#include "platform/linux/os/linux_system.hpp"
#include "platform/linux/os/linux_tcp_probe.hpp"
#include "platform/linux/x11/xrandr_screens.hpp"
#include "platform/linux/x11/xtest_input.hpp"
#include "src/lib/app.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    using namespace lumenfold;
    auto backend = gtk::make_gtk_backend();
    if (!backend) {
        std::fprintf(stderr, "Lumenfold needs a graphical desktop session: %s\n", backend.error().c_str());
        return 1;
    }
    linux_os::LinuxEnvironment environment(argc, argv);
    linux_os::LinuxFolders folders;
    linux_os::LinuxRandom random;
    linux_os::LinuxClock clock;
    linux_os::LinuxProcesses processes;
    linux_os::LinuxTcpProbe tcp;
    auto input = x11::make_xtest_input();
    auto screens = x11::make_x11_screens();
    auto clipboard = gtk::make_gtk_clipboard();
    linux_notify::LibnotifyToasts toasts;

    lib::Platform platform;
    platform.backend = backend->get();
    platform.os = {&environment, &folders, &random, &clock, input.get(), screens.get(), clipboard.get()};
    platform.os.processes = &processes;
    platform.os.tcp = &tcp;
    platform.os.toasts = &toasts;
    lib::app_entry(platform);
}
