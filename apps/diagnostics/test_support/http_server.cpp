/*
 * Serves scripted HTTP replies on the loopback address for tests, and probes loopback ports. The
 * constructor binds and starts one thread, which polls the listener together with a stop pipe and
 * answers one connection at a time: read the head, record the request, call the handler, send its
 * raw bytes. The request list is shared with the test's thread under a mutex, while the list of
 * stalled connections belongs to the server thread until it has been joined. The destructor writes
 * to the pipe, joins, then closes what is left.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <utility>

namespace testing_support {
namespace {

// Gives a listening socket that the caller must close. With port 0 the kernel picks the port,
// which bound_port then reads back.
int bind_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        throw std::runtime_error("port " + std::to_string(port) + " is taken");
    }
    return fd;
}

int bound_port(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

void send_all(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a client that hung up into an error return; a SIGPIPE would by
        // default end the whole test process.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

HttpReply http_reply(int status, const std::string& reason, const std::string& headers, const std::string& body) {
    HttpReply reply;
    // The extra header lines must each end in \r\n, as the next header follows directly. A body of
    // "pong" gives "Content-Length: 4".
    reply.raw = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + headers +
                "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return reply;
}

// The port is released again before it is returned, so another process may take it before the
// caller binds it.
int free_loopback_port() {
    const int fd = bind_loopback(0);
    const int port = bound_port(fd);
    ::close(fd);
    return port;
}

bool loopback_port_accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!accepted && errno == EINPROGRESS) {
        // A listener whose queue is full never completes the handshake: wait a second at most.
        pollfd wait{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // A writable socket only means that the attempt is over; SO_ERROR tells whether it
        // succeeded, and is 0 if so.
        accepted = ::poll(&wait, 1, 1000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                   error == 0;
    }
    ::close(fd);
    return accepted;
}

bool loopback_port_in_use(int port) {
    try {
        ::close(bind_loopback(port));
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

HttpServer::HttpServer(Handler handler, int port) : handler_(std::move(handler)) {
    listener_ = bind_loopback(port);
    port_ = bound_port(listener_);
    if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Started last, because serve() uses the listener and the stop pipe from its first step.
    thread_ = std::thread([this] { serve(); });
}

HttpServer::~HttpServer() {
    const char stop = 'x';
    (void)!::write(stop_pipe_[1], &stop, 1);
    // The thread may still be using these descriptors, so nothing is closed before it has ended.
    thread_.join();
    for (int fd : stalled_) ::close(fd);
    ::close(listener_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
}

std::string HttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRequest> HttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void HttpServer::serve() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0) return;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) answer(connection);
    }
}

void HttpServer::answer(int connection) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd fds[2] = {{connection, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        // Silence for five seconds or a stop ends the reading, yet whatever arrived is still
        // recorded and handed to the handler.
        if (::poll(fds, 2, 5000) <= 0 || fds[1].revents != 0) break;
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    HttpRequest request;
    request.head = head;
    // For "GET /r/3 HTTP/1.1" the spaces are at 3 and 8, so the target is the 4 characters from 4:
    // "/r/3". Without two spaces it stays empty.
    const auto first_space = head.find(' ');
    const auto second_space = head.find(' ', first_space + 1);
    if (first_space != std::string::npos && second_space != std::string::npos)
        request.target = head.substr(first_space + 1, second_space - first_space - 1);
    {
        // Recorded before the reply goes out, so a client that has its answer can count on finding
        // its request in requests().
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }
    const HttpReply reply = handler_(request);
    send_all(connection, reply.raw);
    if (reply.stall) {
        stalled_.push_back(connection);
        return;
    }
    ::shutdown(connection, SHUT_WR);
    ::close(connection);
}

}  // namespace testing_support
