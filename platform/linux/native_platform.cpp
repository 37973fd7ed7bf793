// The real platform on this machine: GTK 3 + WebKitGTK 4.1 on X11, with the desktop's notification service and
// the POSIX facilities.

#include "platform/shell/native_platform.hpp"

#include "platform/linux/gtk/gtk_backend.hpp"
#include "platform/linux/gtk/gtk_clipboard.hpp"
#include "platform/linux/notify/freedesktop_toasts.hpp"
#include "platform/linux/os/linux_processes.hpp"
#include "platform/linux/os/linux_system.hpp"
#include "platform/linux/os/linux_tcp_probe.hpp"
#include "platform/linux/x11/xrandr_screens.hpp"
#include "platform/linux/x11/xtest_input.hpp"

namespace lumenfold::shell {
namespace {

// Owns the GTK backend and each OS service, and lends them out as raw pointers through os().
class LinuxPlatform final : public NativePlatform {
public:
    // The backend comes first: the clipboard needs GTK running.
    LinuxPlatform(std::unique_ptr<Backend> backend, int argc, char** argv)
        : m_backend(std::move(backend)), m_environment(argc, argv) {}

    Backend& backend() override { return *m_backend; }

    os::Os os() override {
        // The pointers stay valid only as long as this platform lives; the toasts, processes and
        // TCP probe are set as fields after the braced list.
        os::Os os{&m_environment, &m_folders, &m_random, &m_clock, m_input.get(), m_screens.get(), m_clipboard.get()};
        os.processes = &m_processes;
        os.tcp = &m_tcp;
        os.toasts = &m_toasts;
        return os;
    }

private:
    // Members are built in declaration order and destroyed in reverse, so the backend is built
    // first and outlives the clipboard, screens and input made after it.
    std::unique_ptr<Backend> m_backend;
    linux_os::LinuxEnvironment m_environment;
    linux_os::LinuxFolders m_folders;
    linux_os::LinuxRandom m_random;
    linux_os::LinuxClock m_clock;
    linux_os::LinuxProcesses m_processes;
    linux_os::LinuxTcpProbe m_tcp;
    // These default initializers run after m_backend has been set, so the X11 and GTK objects are
    // made with GTK already up.
    std::unique_ptr<os::InputSystem> m_input = x11::make_xtest_input();
    std::unique_ptr<os::ScreenSystem> m_screens = x11::make_x11_screens();
    std::unique_ptr<os::Clipboard> m_clipboard = gtk::make_gtk_clipboard();
    linux_notify::FreedesktopToasts m_toasts;
};

} // namespace

Result<std::unique_ptr<NativePlatform>> make_native_platform(int argc, char** argv) {
    // A backend failure returns here, before any platform member is built.
    auto backend = LF_TRY(gtk::make_gtk_backend());
    return std::make_unique<LinuxPlatform>(std::move(backend), argc, argv);
}

} // namespace lumenfold::shell
