#include "platform/linux/os/linux_tcp_probe.hpp"

#include "platform/linux/os/linux_system.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumenfold::linux_os {
namespace {

Result<sockaddr_in> parse_ipv4(std::string_view address) {
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) return fail("invalid socket address");
    sockaddr_in out{};
    out.sin_family = AF_INET;
    const std::string host(address.substr(0, colon));
    if (::inet_pton(AF_INET, host.c_str(), &out.sin_addr) != 1) return fail("invalid socket address");
    const auto port_text = address.substr(colon + 1);
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535)
        return fail("invalid socket address");
    out.sin_port = htons(static_cast<std::uint16_t>(port));
    return out;
}

struct Socket {
    int fd;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

Status LinuxTcpProbe::connect(std::string_view address, std::chrono::milliseconds timeout) {
    const sockaddr_in target = LF_TRY(parse_ipv4(address));
    Socket socket{::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) return fail(os_error_text(errno));
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0) return {};
    if (errno != EINPROGRESS) return fail(os_error_text(errno));

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail("connection timed out");
        pollfd watched{socket.fd, POLLOUT, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return fail(os_error_text(errno));
        if (ready == 0) return fail("connection timed out");
        int error = 0;
        socklen_t size = sizeof(error);
        if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return fail(os_error_text(errno));
        if (error != 0) return fail(os_error_text(error));
        return {};
    }
}

} // namespace lumenfold::linux_os
