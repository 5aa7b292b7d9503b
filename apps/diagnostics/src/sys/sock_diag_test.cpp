#include "sys/sock_diag.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sys {
namespace {

constexpr ListenerDump kDump{7, 4242, AF_INET, 24802};

/// A datagram of netlink messages, kept aligned as the kernel sends them.
struct Datagram {
    std::vector<std::uint32_t> words;

    /// Appends a message; `length` other than 0 overrides its nlmsg_len.
    Datagram& add(std::uint16_t type, const void* payload, std::size_t size, std::uint32_t sequence = kDump.sequence,
                  std::uint16_t flags = NLM_F_MULTI, std::uint32_t length = 0) {
        nlmsghdr header{};
        header.nlmsg_len = length != 0 ? length : static_cast<std::uint32_t>(NLMSG_LENGTH(size));
        header.nlmsg_type = type;
        header.nlmsg_flags = flags;
        header.nlmsg_seq = sequence;
        header.nlmsg_pid = kDump.port_id;
        const std::size_t at = words.size() * 4;
        words.resize(words.size() + NLMSG_SPACE(size) / 4);
        auto* bytes = reinterpret_cast<std::uint8_t*>(words.data());
        std::memcpy(bytes + at, &header, sizeof header);
        std::memcpy(bytes + at + NLMSG_HDRLEN, payload, size);
        return *this;
    }
    std::size_t size() const { return words.size() * 4; }
};

inet_diag_msg listener(std::uint32_t inode, std::uint8_t family = AF_INET, std::uint8_t state = TCP_LISTEN) {
    inet_diag_msg reply{};
    reply.idiag_family = family;
    reply.idiag_state = state;
    reply.id.idiag_sport = htons(kDump.port);
    reply.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
    reply.idiag_inode = inode;
    return reply;
}

// What one datagram of a dump's replies gives: the listeners it names, the
// end of the dump, or why it cannot be trusted. Replies to another request
// are skipped; errors and malformed messages are never taken for an empty
// list.
TEST(SockDiag, ReadsOneDatagramOfReplies) {
    const auto ours = listener(11);
    const auto v6 = listener(12, AF_INET6);
    const auto closed = listener(13, AF_INET, TCP_CLOSE);
    const int done = 0, interrupted = -EINTR;
    nlmsgerr refused{};
    refused.error = -EPERM;
    const struct {
        const char* what;
        Datagram datagram;
        std::optional<DumpProgress> progress;  // none: an error
        std::vector<std::uint64_t> inodes;
        int os_error;  // the system's error number it gives, 0 for the program's own
    } cases[] = {
        {"a listener, then the end",
         Datagram().add(SOCK_DIAG_BY_FAMILY, &ours, sizeof ours).add(NLMSG_DONE, &done, sizeof done),
         DumpProgress::Done, {11}, 0},
        {"more to come", Datagram().add(SOCK_DIAG_BY_FAMILY, &ours, sizeof ours), DumpProgress::More, {11}, 0},
        {"another family, another state",
         Datagram().add(SOCK_DIAG_BY_FAMILY, &v6, sizeof v6).add(SOCK_DIAG_BY_FAMILY, &closed, sizeof closed),
         DumpProgress::More, {}, 0},
        {"another request's", Datagram().add(SOCK_DIAG_BY_FAMILY, &ours, sizeof ours, 8).add(NLMSG_DONE, &done, 4, 8),
         DumpProgress::More, {}, 0},
        {"an error reply", Datagram().add(NLMSG_ERROR, &refused, sizeof refused, kDump.sequence, 0), std::nullopt, {}, EPERM},
        {"a dump that ended in error", Datagram().add(NLMSG_DONE, &interrupted, sizeof interrupted), std::nullopt, {}, EINTR},
        {"a dump interrupted",
         Datagram().add(SOCK_DIAG_BY_FAMILY, &ours, sizeof ours, kDump.sequence, NLM_F_MULTI | NLM_F_DUMP_INTR),
         std::nullopt, {}, 0},
        {"a socket cut short", Datagram().add(SOCK_DIAG_BY_FAMILY, &ours, 8), std::nullopt, {}, 0},
        {"a length past the datagram", Datagram().add(SOCK_DIAG_BY_FAMILY, &ours, sizeof ours, 7, NLM_F_MULTI, 4096),
         std::nullopt, {}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::uint64_t> inodes;
        const auto read = read_listener_replies(c.datagram.words.data(), c.datagram.size(), kDump, inodes);
        EXPECT_EQ(read ? std::optional<DumpProgress>(*read) : std::nullopt, c.progress) << c.what;
        EXPECT_EQ(read ? 0 : read.error().os_error, c.os_error) << c.what;
        EXPECT_EQ(inodes, c.inodes) << c.what;
    }
}

}  // namespace
}  // namespace sys
