#pragma once
// Helpers shared by the ping tests: a log capture and a scripted server.
#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <string>

#include "http_server.h"
#include "log/logging.h"

namespace diagnostic {

/// Sends every record to a string as "level|target|message\n".
class LogCapture {
public:
    explicit LogCapture(const std::string& filter) {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
        sink->set_pattern("%l|%n|%v");
        init_logging(sink, parse_log_filter(filter));
    }
    ~LogCapture() { init_logging(nullptr, LogFilter()); }
    std::string text() const { return stream_.str(); }

private:
    std::ostringstream stream_;
};

/// Answers /r/N with a 302 to /r/N-1, /r/0 with 200, /status/N with N,
/// /moved/N with N and a Location, /stall with a head and a body that never comes,
/// /head/... with a broken head.
inline testing_support::HttpReply scripted_answer(const testing_support::HttpRequest& request) {
    using testing_support::http_reply;
    const std::string& t = request.target;
    if (t.rfind("/r/", 0) == 0) {
        const int n = std::stoi(t.substr(3));
        if (n == 0) return http_reply(200, "OK", "", "pong");
        return http_reply(302, "Found", "Location: /r/" + std::to_string(n - 1) + "\r\n");
    }
    if (t.rfind("/status/", 0) == 0) return http_reply(std::stoi(t.substr(8)), "Whatever");
    if (t.rfind("/moved/", 0) == 0) return http_reply(std::stoi(t.substr(7)), "Moved", "Location: /status/404\r\n");
    if (t == "/stall") {
        testing_support::HttpReply reply;
        reply.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\npartial";
        reply.stall = true;
        return reply;
    }
    // Heads that a careless reader would pass: cut off by the server
    // closing, a status line in the wrong case, two blanks before the code.
    if (t == "/head/cut") return {"HTTP/1.1 200 OK\r\nX-A: b", false};
    if (t == "/head/lower-case")
        return {"Http/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", false};
    if (t == "/head/two-blanks")
        return {"HTTP/1.1  404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", false};
    // Well formed all the same: a status line without a reason phrase, and an HTTP/1.0 answer.
    if (t == "/head/no-reason") return {"HTTP/1.1 503\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", false};
    if (t == "/head/http-1.0") return {"HTTP/1.0 204 No Content\r\nConnection: close\r\n\r\n", false};
    // Not an HTTP answer at all: libcurl refuses it as HTTP/0.9.
    if (t == "/head/not-http") return {"SSH-2.0-OpenSSH_9.2\r\n", false};
    if (t == "/silent") {
        testing_support::HttpReply reply;  // accepted, never answered
        reply.stall = true;
        return reply;
    }
    return http_reply(200, "OK");
}

}  // namespace diagnostic
