#pragma once

// One running instance per user: a lock file held with flock and a Unix socket beside it, both
// named after the application's identifier, in $XDG_RUNTIME_DIR (else the user's cache folder).
// The first start holds the lock and listens; a later start sends its arguments and working
// folder through the socket, waits for the acknowledgement and ends. The lock dies with the
// process that held it, so a crash leaves no stale claim, only a socket file that the next
// first start replaces.

#include "platform/result.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lumenfold::gtk {

using SecondStart = std::function<void(std::vector<std::string> args, std::string cwd)>;

// The folder that holds the lock and the socket.
std::filesystem::path single_instance_dir();

// The hand-over message: a 4-byte big-endian length, then {"args":[...],"cwd":"..."}.
std::string encode_hand_over(const std::vector<std::string>& args, const std::string& cwd);
Result<std::pair<std::vector<std::string>, std::string>> decode_hand_over(const std::string& body);

// The slot held by the first instance; it stops listening and gives up the lock when destroyed.
class SingleInstance {
public:
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Claims the slot `id`. Answers the held slot when this process is the first (later starts
    // reach `on_second` on the main thread), or null after handing `args` and `cwd` to the
    // running instance, which acknowledged them.
    static Result<std::unique_ptr<SingleInstance>> claim(const std::string& id, const std::vector<std::string>& args,
                                                         const std::string& cwd, SecondStart on_second);

private:
    SingleInstance() = default;
    void serve();

    int m_lock_fd = -1;
    int m_listen_fd = -1;
    std::filesystem::path m_socket_path;
    SecondStart m_on_second;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace lumenfold::gtk
