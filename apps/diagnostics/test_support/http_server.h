#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct HttpRequest {
    std::string target;  // as sent on the request line
    std::string head;    // the whole request head
};

struct HttpReply {
    std::string raw;     // the bytes sent back, status line included
    bool stall = false;  // keep the connection open afterwards without a further byte
};

/// An answer with a Content-Length header and the given extra header lines.
HttpReply http_reply(int status, const std::string& reason, const std::string& headers = std::string(),
                     const std::string& body = std::string());

/// A scripted HTTP/1.1 server on 127.0.0.1, one connection at a time, in a
/// thread of its own. Port 0 picks a free port; a port in use throws.
class HttpServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    explicit HttpServer(Handler handler, int port = 0);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const;
    std::vector<HttpRequest> requests() const;

private:
    void serve();
    void answer(int connection);

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    int stop_pipe_[2] = {-1, -1};
    std::vector<int> stalled_;
    mutable std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    std::thread thread_;
};

/// A free TCP port on 127.0.0.1 at the moment of asking.
int free_loopback_port();

/// Whether something accepts TCP connections on 127.0.0.1 at that port
/// within a second.
bool loopback_port_accepts(int port);

/// Whether something holds that port on 127.0.0.1 (or on every address),
/// answering or not: it cannot be bound.
bool loopback_port_in_use(int port);

}  // namespace testing_support
