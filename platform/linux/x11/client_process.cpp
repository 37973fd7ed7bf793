#include "platform/linux/x11/client_process.hpp"
#include "platform/linux/x11/xlib.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace lumenfold::x11 {

namespace {

namespace fs = std::filesystem;

struct SocketInfo {
    std::string name;       // the address it is bound to ("" when none; abstract names begin with "@")
    std::uint64_t peer = 0; // the inode of the other end, for a connected socket
    std::uint32_t unread = 0;
};

// Asks the kernel (sock_diag) about the Unix socket with inode `inode`.
std::optional<SocketInfo> unix_socket(std::uint64_t inode) {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return std::nullopt;
    struct {
        nlmsghdr header;
        unix_diag_req body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.body.sdiag_family = AF_UNIX;
    request.body.udiag_states = ~0u;
    request.body.udiag_ino = std::uint32_t(inode);
    request.body.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER | UDIAG_SHOW_RQLEN;
    request.body.udiag_cookie[0] = request.body.udiag_cookie[1] = ~0u; // any socket of that inode
    alignas(nlmsghdr) char answer[8192];
    ssize_t got = -1;
    if (send(fd, &request, sizeof request, 0) == ssize_t(sizeof request)) got = recv(fd, answer, sizeof answer, 0);
    close(fd);
    if (got <= 0) return std::nullopt;
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
    if (!NLMSG_OK(header, std::uint32_t(got)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;
    const auto* message = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
    SocketInfo info;
    bool has_queue = false;
    int left = int(header->nlmsg_len) - int(NLMSG_LENGTH(sizeof *message));
    for (auto* attribute = reinterpret_cast<const rtattr*>(message + 1); RTA_OK(attribute, left);
         attribute = RTA_NEXT(attribute, left)) {
        const char* data = static_cast<const char*>(RTA_DATA(attribute));
        const std::size_t size = RTA_PAYLOAD(attribute);
        if (attribute->rta_type == UNIX_DIAG_NAME && size > 0) {
            info.name =
                data[0] == '\0' ? "@" + std::string(data + 1, size - 1) : std::string(data, strnlen(data, size));
        } else if (attribute->rta_type == UNIX_DIAG_PEER && size >= sizeof(std::uint32_t)) {
            std::uint32_t peer = 0;
            std::memcpy(&peer, data, sizeof peer);
            info.peer = peer;
        } else if (attribute->rta_type == UNIX_DIAG_RQLEN && size >= sizeof(unix_diag_rqlen)) {
            unix_diag_rqlen queue{};
            std::memcpy(&queue, data, sizeof queue);
            info.unread = queue.udiag_rqueue;
            has_queue = true;
        }
    }
    if (!has_queue) return std::nullopt;
    return info;
}

// The inodes of the sockets among the process's file descriptors.
std::vector<std::uint64_t> socket_inodes(pid_t pid) {
    std::vector<std::uint64_t> inodes;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (error || !target.starts_with("socket:[")) continue;
        inodes.push_back(std::stoull(target.substr(8)));
    }
    return inodes;
}

// The server's socket names end in "/.X11-unix/X" and the display number.
std::string server_socket_suffix(Display* display) {
    std::string name = DisplayString(display);
    const std::size_t colon = name.rfind(':');
    if (colon == std::string::npos) return {};
    std::string number = name.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    return "/.X11-unix/X" + number;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A thread's voluntary and involuntary context switches so far; nothing if it cannot be read.
std::optional<std::uint64_t> switches_of(const std::string& task) {
    std::istringstream status(read_text(task + "/status"));
    std::uint64_t total = 0;
    int found = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:")) {
            total += std::stoull(line.substr(line.find(':') + 1));
            ++found;
        }
    }
    if (found != 2) return std::nullopt;
    return total;
}

// Whether the thread sleeps in an event loop's wait: a select or an epoll wait, or a poll on two
// descriptors or more. A poll on one descriptor may be Xlib waiting for a reply in the middle of
// handling an event, with later events already queued behind it.
bool in_event_wait(const std::string& task) {
    const std::string stat = read_text(task + "/stat");
    const std::size_t end_of_name = stat.rfind(')');
    if (end_of_name == std::string::npos || end_of_name + 2 >= stat.size() || stat[end_of_name + 2] != 'S')
        return false;
    std::istringstream call(read_text(task + "/syscall"));
    long number = -1;
    std::string first, second;
    if (!(call >> number >> first >> second)) return false; // "running", or not ours to read
    const unsigned long descriptors = std::stoul(second, nullptr, 16);
    switch (number) {
#ifdef SYS_select
    case SYS_select:
#endif
    case SYS_pselect6:
#ifdef SYS_epoll_wait
    case SYS_epoll_wait:
#endif
    case SYS_epoll_pwait:
#ifdef SYS_epoll_pwait2
    case SYS_epoll_pwait2:
#endif
        return true;
#ifdef SYS_poll
    case SYS_poll:
#endif
    case SYS_ppoll: return descriptors >= 2;
    default: return false;
    }
}

} // namespace

std::optional<ClientProcess> ClientProcess::of_window(Display* display, Window window) {
    int event_base = 0, error_base = 0;
    if (window == 0 || !XResQueryExtension(display, &event_base, &error_base)) return std::nullopt;
    XResClientIdSpec wanted{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    pid_t pid = -1;
    if (XResQueryClientIds(display, 1, &wanted, &count, &ids) == Success) {
        for (long i = 0; i < count; ++i) {
            if (XResGetClientIdType(&ids[i]) == XRES_CLIENT_ID_PID) pid = XResGetClientPid(&ids[i]);
        }
        XResClientIdsDestroy(count, ids);
    }
    // This very process is never seen idle while it looks at itself.
    if (pid <= 0 || pid == getpid()) return std::nullopt;
    // The number is the server's view; it names the same process here only if that process holds
    // a connection to this very server.
    const std::string suffix = server_socket_suffix(display);
    ClientProcess process;
    process.m_pid = pid;
    for (std::uint64_t inode : socket_inodes(pid)) {
        const std::optional<SocketInfo> socket = unix_socket(inode);
        if (!socket || socket->peer == 0) continue;
        const std::optional<SocketInfo> server = unix_socket(socket->peer);
        if (server && !suffix.empty() && server->name.ends_with(suffix)) process.m_connections.push_back(inode);
    }
    // Without the right to read where its threads wait (another user's process), it can never be
    // seen idle: the hold applies instead.
    if (process.m_connections.empty() || read_text("/proc/" + std::to_string(pid) + "/syscall").empty())
        return std::nullopt;
    return process;
}

std::optional<ClientProcess::Look> ClientProcess::look() const {
    Look look;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(m_pid) + "/task";
    for (const fs::directory_entry& entry : fs::directory_iterator(tasks, error)) {
        const std::string task = entry.path().string();
        const std::optional<std::uint64_t> before = switches_of(task);
        if (!before || !in_event_wait(task) || switches_of(task) != before) return std::nullopt;
        look.switches[pid_t(std::stol(entry.path().filename().string()))] = *before;
    }
    if (error || look.switches.empty()) return std::nullopt;
    for (std::uint64_t inode : m_connections) {
        const std::optional<SocketInfo> socket = unix_socket(inode);
        if (!socket || socket->unread != 0) return std::nullopt;
    }
    return look;
}

bool ClientProcess::idle_since(Display* display) const {
    const std::optional<Look> first = look();
    if (!first) return false;
    XSync(display, False);
    return look() == first;
}

} // namespace lumenfold::x11
