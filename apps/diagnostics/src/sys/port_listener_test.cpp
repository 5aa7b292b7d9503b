#include "sys/port_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>

#include <gtest/gtest.h>

#include "sys/fd.h"
#include "sys/sock_diag.h"

#include "skip.h"

namespace sys {
namespace {

// Lines as the kernel writes them: only listening sockets on the port, of
// 127.0.0.1 or of every address, count; a connection from the port does not.
TEST(PortListener, ReadsTheKernelsSocketTables) {
    const std::string tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:60E2 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0\n"
        "   1: 00000000:60E2 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4343 1 0\n"
        "   2: 0100007F:60E2 0100007F:A000 01 00000000:00000000 00:00000000 00000000  1000        0 4444 1 0\n"
        "   3: 0200007F:60E2 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4545 1 0\n"
        "   4: 0100007F:60E3 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4646 1 0\n"
        "   5: 0100007F:60E2 00000000:0000 0A\n";
    EXPECT_EQ(listening_inodes(tcp, 24802, false), (std::vector<std::uint64_t>{4242, 4343}));
    const std::string tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000000000000000000000000000:60E2 00000000000000000000000000000000:0000 0A 00000000:00000000 "
        "00:00000000 00000000     0        0 77 1 0\n"
        "   1: 00000000000000000000000001000000:60E2 00000000000000000000000000000000:0000 0A 00000000:00000000 "
        "00:00000000 00000000     0        0 78 1 0\n";  // ::1 is not 127.0.0.1
    EXPECT_EQ(listening_inodes(tcp6, 24802, true), (std::vector<std::uint64_t>{77}));
    EXPECT_TRUE(listening_inodes("", 24802, false).empty());
}

// A socket this process listens on is found, with its pid and name.
TEST(PortListener, FindsTheProcessThatListens) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const auto port = ntohs(address.sin_port);
    EXPECT_TRUE(loopback_listeners(port).empty());  // bound, not yet listening
    ASSERT_EQ(::listen(fd, 1), 0);
    const auto found = loopback_listeners(port);
    ::close(fd);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, ::getpid());
    EXPECT_EQ(found[0].uid, ::geteuid());
    EXPECT_FALSE(found[0].command.empty());
    EXPECT_EQ(found[0].command.find('\n'), std::string::npos);
}

/// A TCP socket of this process on `address` (an IPv4 or IPv6 literal) and
/// a port the kernel picks; none when the address cannot be had here.
struct TestSocket {
    Fd fd;
    std::uint16_t port = 0;
    std::uint64_t inode = 0;
};

std::optional<TestSocket> bound_socket(const char* address) {
    sockaddr_storage storage{};
    socklen_t size = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        size = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        size = sizeof *v6;
    } else {
        return std::nullopt;
    }
    TestSocket made{Fd(::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0))};
    if (!made.fd.valid()) return std::nullopt;
    const int dual = 0;  // :: takes IPv4 too, and ::ffff:127.0.0.1 can be bound
    if (storage.ss_family == AF_INET6) ::setsockopt(made.fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &dual, sizeof dual);
    if (::bind(made.fd.get(), reinterpret_cast<sockaddr*>(&storage), size) != 0 ||
        ::getsockname(made.fd.get(), reinterpret_cast<sockaddr*>(&storage), &size) != 0)
        return std::nullopt;
    made.port = ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    struct stat info {};
    if (::fstat(made.fd.get(), &info) != 0) return std::nullopt;
    made.inode = info.st_ino;
    return made;
}

// Real sockets, each looked for on its own port both ways: through the
// kernel's socket diagnostics and through the /proc tables it falls back
// on. Only listeners on 127.0.0.1 or on every address count, in either
// family; ::1 is not 127.0.0.1.
TEST(PortListener, FindsLoopbackListenersBothWays) {
    enum class State { Listens, Bound, Connected };
    const struct {
        const char* address;
        State state;
        bool found;
    } cases[] = {
        {"127.0.0.1", State::Listens, true},
        {"127.0.0.1", State::Bound, false},
        {"127.0.0.1", State::Connected, false},  // a connection from the port
        {"0.0.0.0", State::Listens, true},
        {"127.0.0.2", State::Listens, false},
        {"::", State::Listens, true},
        {"::ffff:127.0.0.1", State::Listens, true},
        {"::1", State::Listens, false},
    };
    // Only a refused netlink socket (a sandbox's) leaves the first way out.
    const auto probe = sock_diag_listening_inodes(1);
    const int refused[] = {EAFNOSUPPORT, EPROTONOSUPPORT, EPERM, EACCES};
    if (!probe) {
        ASSERT_NE(std::find(std::begin(refused), std::end(refused), probe.error().os_error), std::end(refused))
            << probe.error().text;
    }
    std::string not_run;
    for (const auto& c : cases) {
        auto socket = bound_socket(c.address);
        if (!socket) {
            not_run += std::string(" ") + c.address;
            continue;
        }
        std::optional<TestSocket> peer;  // what the connected socket reaches
        if (c.state == State::Listens) {
            ASSERT_EQ(::listen(socket->fd.get(), 4), 0) << c.address;
        }
        if (c.state == State::Connected) {
            peer = bound_socket("127.0.0.1");
            ASSERT_TRUE(peer);
            ASSERT_EQ(::listen(peer->fd.get(), 4), 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(peer->port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(::connect(socket->fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        }
        const auto expected = c.found ? std::vector<std::uint64_t>{socket->inode} : std::vector<std::uint64_t>{};
        EXPECT_EQ(proc_listening_inodes(socket->port), expected) << c.address;
        if (!probe) continue;
        const auto asked = sock_diag_listening_inodes(socket->port);
        ASSERT_TRUE(asked) << c.address << ": " << asked.error().text;
        EXPECT_EQ(*asked, expected) << c.address;
        EXPECT_EQ(loopback_listening_inodes(socket->port), expected) << c.address;
    }
    if (!probe) KESTROW_SKIP("no socket diagnostics here (" + probe.error().text + "): only the /proc tables were read");
    if (!not_run.empty()) GTEST_SKIP() << "addresses this namespace does not have, not looked for:" << not_run;
}

}  // namespace
}  // namespace sys
