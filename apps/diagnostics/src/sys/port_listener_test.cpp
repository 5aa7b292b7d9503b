#include "sys/port_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
    EXPECT_FALSE(found[0].command.empty());
    EXPECT_EQ(found[0].command.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace sys
