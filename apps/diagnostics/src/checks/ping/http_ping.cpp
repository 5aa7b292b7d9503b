#include "checks/ping/http_ping.h"

#include <curl/curl.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "sys/env.h"
#include "sys/text.h"

namespace diagnostic {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMaxRedirectAnswers = 10;  // the tenth redirect answer is an error

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
    void operator()(char* s) const { curl_free(s); }
};
using Easy = std::unique_ptr<CURL, CurlDeleter>;
using Url = std::unique_ptr<CURLU, CurlDeleter>;
using CurlString = std::unique_ptr<char, CurlDeleter>;

/// What the header callback saw of the answer being received.
struct Head {
    CURL* easy = nullptr;
    long status = 0;  // as libcurl parsed it from the status line
    std::optional<std::string> location;
    bool complete = false;  // the head of a final (non-interim) answer has ended
    bool malformed = false;  // a status line that is not well formed
    bool status_line = false;  // a status line reached this callback
};

bool starts_with_nocase(std::string_view line, std::string_view prefix) {
    if (line.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != prefix[i]) return false;
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Whether `line` is "HTTP/d.d ddd", then a blank and a reason, or the end of the line.
bool well_formed_status_line(std::string_view line) {
    if (line.size() < 12 || line.substr(0, 5) != "HTTP/" || !is_digit(line[5]) || line[6] != '.' ||
        !is_digit(line[7]) || line[8] != ' ' || !is_digit(line[9]) || !is_digit(line[10]) || !is_digit(line[11]))
        return false;
    return line.size() == 12 || line[12] == ' ' || line[12] == '\r' || line[12] == '\n';
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& head = *static_cast<Head*>(user);
    const size_t length = size * count;
    const std::string_view line(data, length);
    if (starts_with_nocase(line, "http/")) {  // a new answer begins
        CURL* easy = head.easy;
        head = Head();
        head.easy = easy;
        head.status_line = true;
        // The status line is judged here, not by libcurl, whose readings
        // differ between versions: 7.88 takes "Http/1.1 503" for an HTTP/1.0
        // answer 200 and "HTTP/1.1  404" (two blanks) for a 404.
        if (!well_formed_status_line(line)) {
            head.malformed = true;
            return 0;
        }
    } else if (starts_with_nocase(line, "location:")) {
        head.location = std::string(sys::trim(line.substr(9), " \t\r\n"));
    } else if (sys::trim(line, " \t\r\n").empty()) {
        // The status is libcurl's own reading of the status line: a line it
        // could not read has already ended the transfer with its error.
        long status = 0;
        if (curl_easy_getinfo(head.easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return 0;
        head.status = status;
        const bool interim = status >= 100 && status < 200 && status != 101;
        if (!interim) {
            head.complete = true;
            return 0;  // stop here: the body is none of our business
        }
    }
    return length;
}

size_t discard_body(char*, size_t, size_t, void*) { return 0; }

std::string url_text(CURLU* url, bool redact) {
    Url copy(curl_url_dup(url));
    if (!copy) return std::string();
    if (redact) {
        curl_url_set(copy.get(), CURLUPART_USER, nullptr, 0);
        curl_url_set(copy.get(), CURLUPART_PASSWORD, nullptr, 0);
    }
    char* text = nullptr;
    if (curl_url_get(copy.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return std::string();
    CurlString owned(text);
    return std::string(text);
}

bool scheme_allowed(CURLU* url) {
    char* scheme = nullptr;
    if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
    CurlString owned(scheme);
    return std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0;
}

/// libcurl reads http_proxy but, unlike most clients, not HTTP_PROXY.
std::optional<std::string> upper_case_http_proxy(CURLU* url) {
    char* scheme = nullptr;
    if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
    CurlString owned(scheme);
    if (std::strcmp(scheme, "http") != 0) return std::nullopt;
    if (sys::non_empty_env_var("http_proxy")) return std::nullopt;
    return sys::non_empty_env_var("HTTP_PROXY");
}

struct Answer {
    CURLcode code;
    Head head;
    std::optional<bool> proxied = std::nullopt;  // libcurl's word, where it gives it
};

/// Whether the last transfer of `h` went through a proxy, where libcurl can say.
std::optional<bool> used_proxy([[maybe_unused]] CURL* h) {
#ifdef KESTROW_CURL_HAS_USED_PROXY
    long used = 0;
    if (curl_easy_getinfo(h, CURLINFO_USED_PROXY, &used) == CURLE_OK) return used != 0;
#endif
    return std::nullopt;
}

/// One GET of one address, ended as soon as the head of a final answer is in.
Answer send_once(CURL* h, const std::string& address, const std::optional<std::string>& proxy,
                 std::chrono::milliseconds left) {
    Answer answer{CURLE_OK, Head()};
    answer.head.easy = h;
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // One deadline for the whole exchange, connection set-up included.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &answer.head);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard_body);
    if (proxy) curl_easy_setopt(h, CURLOPT_PROXY, proxy->c_str());
    answer.code = curl_easy_perform(h);
    answer.proxied = used_proxy(h);
    return answer;
}

PingError error(PingError::Kind kind, std::string url, std::optional<std::string> cause = std::nullopt,
                std::optional<bool> proxied = std::nullopt) {
    PingError e;
    e.kind = kind;
    e.url = std::move(url);
    e.cause = std::move(cause);
    e.proxied = proxied;
    return e;
}

}  // namespace

sys::Result<void, PingError> http_ping(const std::string& address, std::chrono::milliseconds budget) {
    static std::once_flag curl_ready;
    // Plain HTTP needs nothing more. libcurl sets OpenSSL up all the same
    // (the SSL flag has no effect since 7.57), with its configuration and
    // key-log file: sys::guard_environment has made sure at start that the
    // environment names no configuration and no key-log file to wait on.
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_NOTHING); });
    const auto deadline = Clock::now() + budget;

    Url url(curl_url());
    if (!url) return error(PingError::Kind::Builder, address, "out of memory");
    if (const auto rc = curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0); rc != CURLUE_OK)
        return error(PingError::Kind::Builder, address, curl_url_strerror(rc));
    if (!scheme_allowed(url.get()))
        return error(PingError::Kind::Builder, url_text(url.get(), true), "URL scheme is not allowed");

    Easy easy(curl_easy_init());
    if (!easy) return error(PingError::Kind::Builder, url_text(url.get(), true), "failed to set up the HTTP client");

    for (int redirect_answers = 0;;) {
        const std::string hop = url_text(url.get(), false);
        const std::string shown = url_text(url.get(), true);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            PingError e = error(PingError::Kind::Request, shown, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
            e.code = CURLE_OPERATION_TIMEDOUT;
            return e;
        }

        const Answer answer = send_once(easy.get(), hop, upper_case_http_proxy(url.get()), left);
        // libcurl 8 itself refuses a first line that it cannot read as a
        // status line (as HTTP/0.9) before this program sees it.
        const bool refused_as_not_http = answer.code == CURLE_UNSUPPORTED_PROTOCOL && !answer.head.status_line;
        if (answer.head.malformed || refused_as_not_http)
            return error(PingError::Kind::Request, shown, "invalid HTTP status line", answer.proxied);
        // Only an answer whose head arrived whole counts: a connection closed
        // half-way through the head is a failed exchange, even if libcurl
        // itself reports no error for it.
        if (!answer.head.complete) {
            const CURLcode code = answer.code != CURLE_OK ? answer.code : CURLE_RECV_ERROR;
            PingError e = error(PingError::Kind::Request, shown, curl_easy_strerror(code), answer.proxied);
            e.code = code;
            return e;
        }
        const long status = answer.head.status;

        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (redirect && answer.head.location) {
            if (++redirect_answers >= kMaxRedirectAnswers)
                return error(PingError::Kind::Redirect, shown, "too many redirects");
            // Relative targets resolve against the address that answered.
            if (const auto urc = curl_url_set(url.get(), CURLUPART_URL, answer.head.location->c_str(), 0); urc != CURLUE_OK)
                return error(PingError::Kind::Redirect, shown, curl_url_strerror(urc));
            if (!scheme_allowed(url.get()))
                return error(PingError::Kind::Redirect, url_text(url.get(), true), "URL scheme is not allowed");
            continue;
        }
        if (status >= 400 && status <= 599) {
            PingError e = error(PingError::Kind::Status, shown, std::nullopt, answer.proxied);
            e.status = status;
            return e;
        }
        return {};
    }
}

}  // namespace diagnostic
