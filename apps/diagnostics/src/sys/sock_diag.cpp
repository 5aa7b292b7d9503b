/*
 * Asks the kernel over a netlink socket which TCP sockets listen on a port, and gathers the inode
 * numbers of those reachable at 127.0.0.1. IPv4 and IPv6 are dumped one after the other on the
 * same socket, each under its own sequence number, and both add to one list. Each datagram is
 * parsed as it arrives until the kernel's closing message ends that family's dump. A failure at
 * any step gives an error in place of the list, so a partial list is never returned as a result.
 */
#include "sys/sock_diag.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sys/fd.h"

namespace sys {
namespace {

// Counted over both families together: room for 256 full datagrams of 32768 bytes.
constexpr std::size_t kMostReplyBytes = 8u << 20;  // as the /proc tables' bound
constexpr std::size_t kDatagram = 32768;           // the most the kernel puts in one dump datagram
// Bounds each single receive, not the whole dump.
constexpr timeval kReplyWait{1, 0};

Error malformed(const char* what) { return Error{std::string("the kernel's list of listening sockets ") + what}; }

/// Whether a local address is 127.0.0.1 or every address, in the family's
/// bytes as the kernel keeps them (network order).
bool loopback_or_any(std::uint8_t family, const std::uint8_t (&address)[16]) {
    static constexpr std::uint8_t kAny[16] = {};
    static constexpr std::uint8_t kLoopback4[4] = {127, 0, 0, 1};
    static constexpr std::uint8_t kMappedLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    // An IPv4 address fills only the first 4 of the 16 bytes, so the rest are not compared.
    if (family == AF_INET)
        return std::memcmp(address, kAny, 4) == 0 || std::memcmp(address, kLoopback4, 4) == 0;
    return std::memcmp(address, kAny, 16) == 0 || std::memcmp(address, kMappedLoopback, 16) == 0;
}

/// Appends the socket of one SOCK_DIAG_BY_FAMILY reply if it counts.
void take_listener(const inet_diag_msg& reply, const ListenerDump& dump, std::vector<std::uint64_t>& inodes) {
    if (reply.idiag_family != dump.family || reply.idiag_state != TCP_LISTEN) return;
    // The port comes in network order. Inode 0 identifies no socket, so such a reply is dropped.
    if (ntohs(reply.id.idiag_sport) != dump.port || reply.idiag_inode == 0) return;
    std::uint8_t address[16];
    static_assert(sizeof address == sizeof reply.id.idiag_src);
    std::memcpy(address, reply.id.idiag_src, sizeof address);
    if (loopback_or_any(dump.family, address)) inodes.push_back(reply.idiag_inode);
}

/// Asks for the dump of the family's TCP listeners on the port.
Result<void> send_request(int socket, const ListenerDump& dump) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
    // Proves that no padding stands between header and body, since the struct is sent as it lies
    // in memory.
    static_assert(sizeof request == NLMSG_LENGTH(sizeof(inet_diag_req_v2)));
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = dump.sequence;
    request.header.nlmsg_pid = dump.port_id;
    request.body.sdiag_family = dump.family;
    request.body.sdiag_protocol = IPPROTO_TCP;
    // A bit mask with one bit per TCP state, so only listeners are asked for.
    request.body.idiag_states = 1u << TCP_LISTEN;
    request.body.id.idiag_sport = htons(dump.port);  // the kernel skips the other ports' listeners
    request.body.id.idiag_cookie[0] = request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    const ssize_t sent = ::sendto(socket, &request, sizeof request, MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    if (sent < 0) return Error::from_os(errno);
    if (static_cast<std::size_t>(sent) != sizeof request) return malformed("request went out short");
    return {};
}

}  // namespace

// Reads one datagram of replies and says whether the dump goes on. `data` must be aligned for
// nlmsghdr, as headers are read in place. Inodes found before an error stay in `inodes`, so the
// caller must discard them.
Result<DumpProgress> read_listener_replies(const void* data, std::size_t size, const ListenerDump& dump,
                                           std::vector<std::uint64_t>& inodes) {
    // NLMSG_OK and NLMSG_NEXT in unsigned terms: each message whole within the datagram.
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The subtraction is unsigned and needs offset <= size, which the std::min below keeps true.
    const auto whole_at = [bytes, size](std::size_t offset) {
        if (size - offset < sizeof(nlmsghdr)) return false;
        const std::size_t length = reinterpret_cast<const nlmsghdr*>(bytes + offset)->nlmsg_len;
        return length >= sizeof(nlmsghdr) && length <= size - offset;
    };
    std::size_t at = 0;
    for (std::size_t next = 0; whole_at(at); at = next) {
        const auto* header = reinterpret_cast<const nlmsghdr*>(bytes + at);
        // Messages start on 4-byte boundaries, but the last may lack its padding: with 70 bytes in
        // the datagram and a length of 70, the aligned 72 is cut back to 70.
        next = std::min(size, at + NLMSG_ALIGN(header->nlmsg_len));
        if (header->nlmsg_seq != dump.sequence || header->nlmsg_pid != dump.port_id) continue;  // not ours
        // The kernel sets this flag when the table changed during the dump, so sockets may be
        // missing or doubled. It is tested before the type because the closing message can carry
        // it too.
        if (header->nlmsg_flags & NLM_F_DUMP_INTR) return malformed("changed while it was read");
        if (header->nlmsg_type == NLMSG_DONE) {
            int status = 0;
            // The closing message may carry a status, a negative errno on failure; without one the
            // dump counts as complete.
            if (header->nlmsg_len >= NLMSG_LENGTH(sizeof status)) std::memcpy(&status, NLMSG_DATA(header), sizeof status);
            if (status < 0) return Error::from_os(-status);
            return DumpProgress::Done;
        }
        if (header->nlmsg_type == NLMSG_ERROR) {
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return malformed("held a short error reply");
            const int error = static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
            if (error == 0) continue;  // an acknowledgement
            return Error::from_os(error < 0 ? -error : error);
        }
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return malformed("held a short socket");
        take_listener(*static_cast<const inet_diag_msg*>(NLMSG_DATA(header)), dump, inodes);
    }
    // The loop also stops at a message that is not whole, for example when 10 bytes are left and a
    // header needs 16. Only at == size means that everything was read.
    if (at < size) return malformed("held a message longer than its datagram");
    return DumpProgress::More;
}

// An empty list is a success: nothing listens there on a matching address.
Result<std::vector<std::uint64_t>> sock_diag_listening_inodes(std::uint16_t port) {
    const Fd socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!socket.valid()) return Error::from_os(errno);
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &kReplyWait, sizeof kReplyWait) != 0)
        return Error::from_os(errno);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;  // nl_pid 0: the kernel picks this socket's port id
    socklen_t local_size = sizeof local;
    // The port id the kernel chose is read back because replies are matched against it.
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &local_size) != 0)
        return Error::from_os(errno);
    std::vector<std::uint64_t> inodes;
    // Aligned so that the parser may read message headers straight from it.
    alignas(nlmsghdr) std::uint8_t buffer[kDatagram];
    std::size_t received = 0;
    std::uint32_t sequence = 0;
    for (const std::uint8_t family : {std::uint8_t{AF_INET}, std::uint8_t{AF_INET6}}) {
        // IPv4 gets sequence 1 and IPv6 gets 2, so a late reply to the first dump is skipped
        // during the second.
        const ListenerDump dump{++sequence, local.nl_pid, family, port};
        if (auto sent = send_request(socket.get(), dump); !sent) return sent.error();
        for (auto progress = DumpProgress::More; progress == DumpProgress::More;) {
            sockaddr_nl sender{};
            iovec piece{buffer, sizeof buffer};
            msghdr message{};
            message.msg_name = &sender;
            message.msg_namelen = sizeof sender;
            message.msg_iov = &piece;
            message.msg_iovlen = 1;
            const ssize_t n = ::recvmsg(socket.get(), &message, 0);  // a time-out ends it with EAGAIN
            if (n < 0) return Error::from_os(errno);
            // A datagram larger than the buffer loses its tail, and the sockets in it would go
            // unnoticed.
            if (n == 0 || (message.msg_flags & MSG_TRUNC) != 0) return malformed("came cut short");
            // Added up before the sender is checked, so datagrams from others use up the bound too
            // and cannot keep the loop going forever.
            received += static_cast<std::size_t>(n);
            if (received > kMostReplyBytes) return malformed("is too long");
            if (sender.nl_pid != 0) continue;  // only the kernel answers
            auto read = read_listener_replies(buffer, static_cast<std::size_t>(n), dump, inodes);
            if (!read) return read.error();
            progress = *read;
        }
    }
    return inodes;
}

}  // namespace sys
