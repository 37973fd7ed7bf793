#include "tests/e2e/app/app_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace lumenfold::testing {

UserHome UserHome::make() {
    char pattern[] = "/tmp/lumenfold-e2e-XXXXXX";
    UserHome home{std::filesystem::path(mkdtemp(pattern))};
    for (const auto& dir : {home.config(), home.data(), home.runtime(), home.root / "cache"})
        std::filesystem::create_directories(dir);
    std::filesystem::permissions(home.runtime(), std::filesystem::perms::owner_all);
    return home;
}

UserHome::~UserHome() {
    if (root.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::optional<AppProcess> AppProcess::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                            const UserHome& home, const std::string& display,
                                            const std::filesystem::path& stdout_file) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        for (const char* name : {"HOME=", "DISPLAY=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_RUNTIME_DIR=",
                                 "XDG_CACHE_HOME=", "WAYLAND_DISPLAY="})
            if (entry.starts_with(name)) entry.clear();
        if (!entry.empty()) env_text.push_back(entry);
    }
    env_text.push_back("HOME=" + home.root.string());
    env_text.push_back("DISPLAY=" + display);
    env_text.push_back("XDG_CONFIG_HOME=" + home.config().string());
    env_text.push_back("XDG_DATA_HOME=" + home.data().string());
    env_text.push_back("XDG_RUNTIME_DIR=" + home.runtime().string());
    env_text.push_back("XDG_CACHE_HOME=" + (home.root / "cache").string());
    env_text.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    AppProcess process;
    const int rc = posix_spawn(&process.m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::nullopt;
    return process;
}

AppProcess::AppProcess(AppProcess&& other) noexcept : m_pid(other.m_pid) { other.m_pid = -1; }

AppProcess::~AppProcess() { terminate(); }

bool AppProcess::running() {
    if (m_pid <= 0) return false;
    int status = 0;
    return waitpid(m_pid, &status, WNOHANG) == 0;
}

std::optional<int> AppProcess::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

void AppProcess::terminate() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    if (!wait(std::chrono::seconds(5))) {
        kill(m_pid, SIGKILL);
        wait(std::chrono::seconds(5));
    }
    m_pid = -1;
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        std::size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
        pclose(pipe);
    }
    return out;
}

} // namespace lumenfold::testing
