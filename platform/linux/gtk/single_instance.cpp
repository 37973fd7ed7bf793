/*
 * Keeps one running instance per identifier. claim takes a non-blocking flock on <id>.lock. A
 * process that cannot get it frames its arguments with encode_hand_over, sends them over <id>.sock
 * and waits for one 'A' byte. A process that gets it replaces any leftover socket file, listens,
 * and runs serve on its own thread. serve reads each length-prefixed message and posts the
 * callback through post_to_main. It acknowledges the sender once that callback has run. The
 * destructor stops the thread before it removes the socket and releases the lock.
 */
#include "platform/linux/gtk/single_instance.hpp"

#include "platform/linux/gtk/main_thread.hpp"
#include "platform/os/file_io.hpp"
#include "platform/text/json_write.hpp"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumenfold::gtk {
namespace {

// Largest body length a client may announce; still_owed answers none above it, and the client is
// dropped.
constexpr std::uint32_t MAX_MESSAGE = 1 << 20;
constexpr int ANSWER_SECONDS = 5; // what a later start waits for its acknowledgement
constexpr int CLIENT_SECONDS = 2; // what the listener gives one client to send its message
constexpr char ACK = 'A';

// Only hand_over uses these timeouts, so its blocking send and recv give up after `seconds`
// instead of waiting forever on a silent instance.
void set_timeouts(int fd, int seconds) {
    timeval tv{};
    tv.tv_sec = seconds;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// send may take only part of the data, so it loops; EINTR is retried, and MSG_NOSIGNAL turns a
// closed peer into an error instead of SIGPIPE.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 means the peer closed before all `size` bytes arrived, which counts as
        // failure.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The path and its terminating NUL must both fit in sun_path, which is why an equal length
    // already fails and the copy takes size + 1 bytes.
    if (text.size() >= sizeof address.sun_path) return fail("the single-instance socket path is too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// A later start: hand the arguments over and wait for the acknowledgement.
Status hand_over(const std::filesystem::path& socket_path, const std::string& message) {
    const sockaddr_un address = LF_TRY(socket_address(socket_path));
    // The first instance may hold the lock a moment before it listens; try for a little while.
    int last_error = 0;
    // 50 attempts 100 ms apart give about five seconds. Only ECONNREFUSED (the file exists but
    // nobody listens yet) and ENOENT (not yet bound) are retried; any other error stops at once.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fail(os::os_error_text("could not make a socket", errno));
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            set_timeouts(fd, ANSWER_SECONDS);
            char ack = 0;
            // The acknowledgement is read only after the whole message is written; a timeout, a
            // closed connection or any other byte fails.
            const bool ok = write_all(fd, message.data(), message.size()) && read_all(fd, &ack, 1) && ack == ACK;
            close(fd);
            if (!ok) return fail("the running instance did not acknowledge this start");
            return {};
        }
        last_error = errno;
        close(fd);
        if (last_error != ECONNREFUSED && last_error != ENOENT) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return fail(os::os_error_text("could not reach the running instance", last_error));
}

} // namespace

std::filesystem::path single_instance_dir() {
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') return runtime;
    return g_get_user_cache_dir();
}

std::string encode_hand_over(const std::vector<std::string>& args, const std::string& cwd) {
    nlohmann::json body = {{"args", args}, {"cwd", cwd}};
    const std::string text = text::compact_json(body);
    // The length goes out big-endian: a 300-byte body is preceded by 00 00 01 2C.
    const auto size = static_cast<std::uint32_t>(text.size());
    std::string out;
    out.push_back(static_cast<char>((size >> 24) & 0xff));
    out.push_back(static_cast<char>((size >> 16) & 0xff));
    out.push_back(static_cast<char>((size >> 8) & 0xff));
    out.push_back(static_cast<char>(size & 0xff));
    return out + text;
}

// Takes the body without its 4-byte length. A single non-string argument rejects the whole
// message, and parse exceptions become failures.
Result<std::pair<std::vector<std::string>, std::string>> decode_hand_over(const std::string& body) {
    try {
        auto json = nlohmann::json::parse(body);
        if (!json.is_object() || !json.contains("args") || !json["args"].is_array() || !json.contains("cwd") ||
            !json["cwd"].is_string())
            return fail("malformed hand-over");
        std::vector<std::string> args;
        for (const auto& arg : json["args"]) {
            if (!arg.is_string()) return fail("malformed hand-over");
            args.push_back(arg.get<std::string>());
        }
        return std::pair{std::move(args), json["cwd"].get<std::string>()};
    } catch (const nlohmann::json::exception& error) {
        return fail(std::string("malformed hand-over: ") + error.what());
    }
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const std::string& id,
                                                              const std::vector<std::string>& args,
                                                              const std::string& cwd, SecondStart on_second) {
    // The id becomes part of file names in the folder, so a '/' would point them elsewhere.
    if (id.empty() || id.find('/') != std::string::npos) return fail("invalid single-instance id: " + id);
    const auto dir = single_instance_dir();
    std::error_code ec;
    // Errors are ignored here; a missing folder then shows up as open failing.
    std::filesystem::create_directories(dir, ec);
    const auto lock_path = dir / (id + ".lock");
    const auto socket_path = dir / (id + ".sock");

    const int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) return fail(os::os_error_text("could not open " + lock_path.string(), errno));
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting. The null pointer
    // returned after the hand-over tells the caller this process is not the first.
    if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        close(lock_fd);
        if (code != EWOULDBLOCK) return fail(os::os_error_text("could not lock " + lock_path.string(), code));
        LF_TRY(hand_over(socket_path, encode_hand_over(args, cwd)));
        return std::unique_ptr<SingleInstance>();
    }

    // The slot owns each descriptor from the moment it is stored, so every early return below
    // closes what was made so far through the destructor.
    std::unique_ptr<SingleInstance> slot(new SingleInstance);
    slot->m_lock_fd = lock_fd;
    slot->m_on_second = std::move(on_second);
    // Holding the lock means nobody listens: a socket file left here is a crashed run's.
    unlink(socket_path.c_str());
    const sockaddr_un address = LF_TRY(socket_address(socket_path));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(os::os_error_text("could not make a socket", errno));
    slot->m_listen_fd = fd;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail(os::os_error_text("could not bind " + socket_path.string(), errno));
    // Set only after bind succeeds, so the destructor removes only a socket file this process
    // created.
    slot->m_socket_path = socket_path;
    // Mode 0600 leaves the socket reachable only by the owning user.
    if (chmod(socket_path.c_str(), 0600) != 0)
        return fail(os::os_error_text("could not restrict " + socket_path.string(), errno));
    if (listen(fd, 8) != 0) return fail(os::os_error_text("could not listen on " + socket_path.string(), errno));
    // The thread keeps a raw pointer; the destructor joins it before any member goes away.
    slot->m_thread = std::thread([raw = slot.get()] { raw->serve(); });
    return slot;
}

namespace {

// One connection to the listener: what it has sent so far, and until when it may send the rest.
struct Client {
    int fd = -1;
    std::string received;
    std::chrono::steady_clock::time_point deadline;
    // Once set, the client is no longer polled for input; it waits only for the callback to
    // finish.
    std::optional<std::future<void>> handed; // the callback's run, once the message is complete
};

// How many bytes the client still owes: the 4-byte length, then the body it announced; none
// when the announced body is too large to take.
std::optional<std::size_t> still_owed(const std::string& received) {
    // Before the header is complete it owes the rest of it: 1 byte received owes 3. After it, a
    // 100-byte body with 50 bytes received owes 4 + 100 - 50 = 54.
    if (received.size() < 4) return 4 - received.size();
    const auto* head = reinterpret_cast<const unsigned char*>(received.data());
    const std::uint32_t size = (std::uint32_t{head[0]} << 24) | (std::uint32_t{head[1]} << 16) |
                               (std::uint32_t{head[2]} << 8) | std::uint32_t{head[3]};
    if (size > MAX_MESSAGE) return std::nullopt;
    return 4 + std::size_t{size} - received.size();
}

} // namespace

// Every connection is served at once, each with its own short deadline, so that clients which
// connect and stay silent, or send slowly, never hold up the start that comes after them.
void SingleInstance::serve() {
    std::vector<Client> clients;
    const auto drop = [](Client& client) {
        close(client.fd);
        client.fd = -1;
    };
    while (!m_stopping.load()) {
        // Entry 0 is always the listener; the clients follow in vector order, skipping handed
        // ones, and the reading loop below walks them in that same order.
        std::vector<pollfd> polled{{m_listen_fd, POLLIN, 0}};
        for (const auto& client : clients)
            if (!client.handed) polled.push_back({client.fd, POLLIN, 0});
        // Short enough to see a callback run, a deadline pass and the end of the listener.
        if (poll(polled.data(), polled.size(), 100) < 0 && errno != EINTR) break;
        const auto now = std::chrono::steady_clock::now();

        // The destructor's shutdown makes the listener report a hang-up or error, which ends the
        // loop.
        if ((polled[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break; // shut down
        if ((polled[0].revents & POLLIN) != 0) {
            // Accepted sockets are non-blocking, so one slow client's recv never stalls the
            // others.
            const int fd = accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) clients.push_back({fd, {}, now + std::chrono::seconds(CLIENT_SECONDS), std::nullopt});
            else if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) break;
        }

        std::size_t next = 1;
        for (auto& client : clients) {
            if (client.handed) continue;
            // Clients accepted in this round lie past the end of `polled` and get no events until
            // the next poll.
            const short events = next < polled.size() ? polled[next++].revents : 0;
            if (events == 0) continue;
            const auto owed = still_owed(client.received);
            if (!owed) {
                drop(client);
                continue;
            }
            const std::size_t had = client.received.size();
            // Reads at most what is owed, so the header is taken before the body and nothing past
            // the message is read.
            client.received.resize(had + *owed);
            const ssize_t got = recv(client.fd, client.received.data() + had, *owed, 0);
            client.received.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
            // EAGAIN or EINTR means nothing to read now, and the client stays; 0 means the peer
            // closed.
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (got <= 0) {
                drop(client);
                continue;
            }
            const auto left = still_owed(client.received);
            // Only a complete message goes on: left is zero and the 4-byte header is present.
            if (!left || *left > 0 || client.received.size() < 4) {
                if (!left) drop(client);
                continue;
            }
            auto decoded = decode_hand_over(client.received.substr(4));
            if (!decoded) {
                drop(client);
                continue;
            }
            // The callback runs on the main thread; the start is acknowledged once it has run.
            auto done = std::make_shared<std::promise<void>>();
            client.handed = done->get_future();
            // The promise is kept even when no callback is set, so the start is still
            // acknowledged.
            post_to_main([callback = m_on_second, done, hand = std::move(*decoded)]() mutable {
                if (callback) callback(std::move(hand.first), std::move(hand.second));
                done->set_value();
            });
        }

        // Handed clients are acknowledged and closed once the callback has run, and they have no
        // deadline. Clients still sending are dropped when their deadline passes.
        for (auto& client : clients) {
            if (client.fd < 0) continue;
            if (client.handed) {
                if (client.handed->wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                    // A main loop that has ended runs no callback: that start is not acknowledged.
                    if (main_loop_ended()) drop(client);
                    continue;
                }
                (void)send(client.fd, &ACK, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                drop(client);
            } else if (now >= client.deadline) {
                drop(client);
            }
        }
        // drop marks closed clients with fd -1, which is what removes them here.
        std::erase_if(clients, [](const Client& client) { return client.fd < 0; });
    }
    for (auto& client : clients) drop(client);
}

// Order matters. m_stopping and shutdown wake poll, and the join comes before close so the thread
// never polls a closed descriptor. The lock is released last, after the socket file is gone, so a
// new first instance cannot claim it while the old file remains.
SingleInstance::~SingleInstance() {
    m_stopping.store(true);
    if (m_listen_fd >= 0) shutdown(m_listen_fd, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    if (m_listen_fd >= 0) close(m_listen_fd);
    if (!m_socket_path.empty()) unlink(m_socket_path.c_str());
    if (m_lock_fd >= 0) close(m_lock_fd);
}

} // namespace lumenfold::gtk
