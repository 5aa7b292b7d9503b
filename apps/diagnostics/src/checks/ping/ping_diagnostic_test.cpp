/*
 * Drives PingDiagnostic with the real http_ping against loopback servers and compares the result
 * and the captured log with expected texts. Tests that go over the network first clear the proxy
 * variables through ProxyEnvironment, since a proxy set on the developer's machine would change
 * the route. HttpServer gives scripted answers by path and keeps the requests it received, which
 * tells what was really sent. Refused ports and a real tinyproxy supply the failures and routes a
 * scripted server cannot. The last tests hold the proxy prediction against what libcurl did, and
 * the no_proxy name matching against a table.
 */
#include "checks/ping/ping_diagnostic.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "checks/hint_text.h"
#include "checks/ping/http_ping.h"
#include "checks/ping/ping_error.h"
#include "checks/ping/proxy_rules.h"
#include "ping_test_support.h"
#include "process.h"
#include "scoped_env.h"
#include "skip.h"
#include "temp_dir.h"

namespace diagnostic {
namespace {

using testing_support::HttpServer;

/// Clears the proxy variables for the life of the object, restoring them after.
class ProxyEnvironment {
private:
    // Declared first: each ScopedEnv below takes its name from here.
    static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                             "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    // One entry for each of the eight names: a name added to kNames alone would not be cleared, so
    // the array size and this list must grow with it. Restoring also covers variables that a test
    // changes meanwhile with plain setenv.
    testing_support::ScopedEnv saved_[8] = {{kNames[0], std::nullopt}, {kNames[1], std::nullopt},
                                            {kNames[2], std::nullopt}, {kNames[3], std::nullopt},
                                            {kNames[4], std::nullopt}, {kNames[5], std::nullopt},
                                            {kNames[6], std::nullopt}, {kNames[7], std::nullopt}};
};

TEST(PingDiagnostic, StatusDecidesAndTheReasonIsLogged) {
    ProxyEnvironment no_proxy;
    HttpServer server(scripted_answer);
    // The addresses in the debug texts show which hop is blamed. From /r/10, nine redirects lead
    // to /r/1, and the tenth redirect, met there, is the error, so the record names /r/1 and not
    // /r/10. /moved/307 likewise ends in a record for /status/404, the address that gave the final
    // answer. The pair 599 and 600 marks the upper edge of the failing range.
    struct Case {
        const char* path;
        bool passes;
        std::string debug;  // the start of the debug record, for failures
    } cases[] = {
        {"/status/200", true, ""},
        {"/status/204", true, ""},
        {"/status/404", false, "HTTP status client error (404 Not Found) for url (" + server.url("/status/404") + ")"},
        {"/status/503", false, "HTTP status server error (503 Service Unavailable) for url (" + server.url("/status/503") + ")"},
        {"/status/599", false, "HTTP status server error (599 <unknown status code>) for url ("},
        {"/status/600", true, ""},
        {"/r/1", true, ""},
        {"/r/9", true, ""},  // nine redirects are followed
        {"/r/10", false, "error following redirect for url (" + server.url("/r/1") + "): too many redirects"},
        {"/moved/300", true, ""},  // 300 and 304 are final answers even with a Location
        {"/moved/304", true, ""},
        {"/moved/307", false, "HTTP status client error (404 Not Found) for url (" + server.url("/status/404") + ")"},
        {"/stall", true, ""},      // the body is never waited for
        {"/head/cut", false, "error sending request for url (" + server.url("/head/cut") + "): "},
        // A malformed status line fails in this program's words, whichever
        // reading of it the libcurl at hand would make.
        {"/head/lower-case", false,
         "error sending request for url (" + server.url("/head/lower-case") + "): invalid HTTP status line"},
        {"/head/two-blanks", false,
         "error sending request for url (" + server.url("/head/two-blanks") + "): invalid HTTP status line"},
        {"/head/not-http", false,
         "error sending request for url (" + server.url("/head/not-http") + "): invalid HTTP status line"},
        {"/head/no-reason", false, "HTTP status server error (503 Service Unavailable) for url ("},
        {"/head/http-1.0", true, ""},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case, so that log.text() holds this case's output alone and an
        // empty text proves that a passing ping logs nothing.
        LogCapture log("debug");
        const PingDiagnostic check(server.url(c.path), "Ping kestrow-service", http_ping);
        const auto started = std::chrono::steady_clock::now();
        const auto result = check.run();
        // 20 s lies below the default budget of 30 s, so a ping that hung until its budget ran
        // out, such as one that waited for the body of /stall, fails here even if its result
        // looked right.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << c.path;
        EXPECT_EQ(result.name, "Ping kestrow-service");
        if (c.passes) {
            EXPECT_EQ(result.error, "") << c.path;
            EXPECT_EQ(log.text(), "") << c.path;
        } else {
            EXPECT_EQ(result.error, "Failed to ping kestrow-service " + server.url(c.path)) << c.path;
            // rfind with start 0 can match only at the beginning, so this asks whether the log
            // starts with the text. A prefix is enough because some endings, as for /head/cut, are
            // libcurl's own words.
            EXPECT_EQ(log.text().rfind("debug|kestrow_diagnostics::diagnostic::ping|" + c.debug, 0), 0u)
                << c.path << ": " << log.text();
        }
    }
}

TEST(PingDiagnostic, SendsOneGetWithAcceptAndNothingElseOfOurs) {
    ProxyEnvironment no_proxy;
    HttpServer server(scripted_answer);
    EXPECT_EQ(PingDiagnostic(server.url("/ping"), "Ping kestrow-service", http_ping).run().error, "");
    const auto requests = server.requests();
    // Exactly one request: a retry, or a separate probe before the GET, would show up here.
    ASSERT_EQ(requests.size(), 1u);
    const std::string& head = requests[0].head;
    EXPECT_EQ(head.rfind("GET /ping HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("\r\nAccept: */*\r\n"), std::string::npos) << head;
    // libcurl sends a User-Agent only when the program sets one, so its absence shows that
    // http_ping adds none.
    EXPECT_EQ(head.find("User-Agent"), std::string::npos) << head;
}

TEST(PingDiagnostic, OneRecordAtTheLevelTheFilterAllows) {
    ProxyEnvironment no_proxy;
    const int port = testing_support::free_loopback_port();  // nothing listens there
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/ping";
    // One check serves all the filters, though it is built before any LogCapture: run() asks
    // logger_for anew at each failure, so the filter in force at that moment decides.
    const PingDiagnostic check(url, "Ping kestrow-service", http_ping);
    struct Case {
        const char* filter;
        std::string record;
    } cases[] = {
        {"", ""},
        {"info", ""},
        {"debug", "debug|kestrow_diagnostics::diagnostic::ping|error sending request for url (" + url + "): "},
        {"kestrow_diagnostics=debug", "debug|kestrow_diagnostics::diagnostic::ping|error sending request for url ("},
        {"kestrow_diagnostics::diagnostic::ping=trace",
         "trace|kestrow_diagnostics::diagnostic::ping|The ping request to \"" + url +
             "\" was not sent or not answered, because \""},
    };
    for (const auto& c : cases) {
        LogCapture log(c.filter);
        EXPECT_EQ(check.run().error, "Failed to ping kestrow-service " + url);
        const std::string text = log.text();
        if (c.record.empty()) {
            EXPECT_EQ(text, "") << c.filter;
        } else {
            EXPECT_EQ(text.rfind(c.record, 0), 0u) << c.filter << ": " << text;
            // One newline means one record: at trace level the debug line must not be written as
            // well, since both tell the same failure.
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.filter << ": " << text;
        }
    }
}

// The trace record names kind, address and cause in words; odd bytes stay visible.
TEST(PingError, SentenceForEachKind) {
    using Kind = PingError::Kind;
    const std::string url = "http://127.0.0.1:24802/ping";
    struct Case {
        // The byte 0x01 in the first address must come out as visible characters, and the quotes
        // inside the third cause must be escaped, so that the reader can tell where a quoted value
        // ends. A cause of nullopt gives "for no reason given".
        PingError error;
        std::string sentence;
    } cases[] = {
        {{Kind::Builder, "bad\x01url", std::string("URL rejected"), 0},
         "The ping request for \"bad\\x01url\" could not be built, because \"URL rejected\"."},
        {{Kind::Request, url, std::nullopt, 0},
         "The ping request to \"" + url + "\" was not sent or not answered, for no reason given."},
        {{Kind::Redirect, url, std::string("Too \"many\""), 0},
         "The ping could not follow a redirect from \"" + url + "\", because \"Too \\\"many\\\"\"."},
        {{Kind::Status, url, std::nullopt, 503},
         "The ping to \"" + url + "\" was answered with status 503, for no reason given."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.sentence(), c.sentence);
}

TEST(PingDiagnostic, UnusableAddressesAreBuilderErrors) {
    // One capture spans the three runs, so the count of 3 below stands for one record per address.
    LogCapture log("debug");
    // The first is no URL at all. The other two use schemes that libcurl itself can speak, so it
    // is up to http_ping to turn them down.
    for (const char* url : {"not a url", "ftp://127.0.0.1/ping", "file:///etc/passwd"}) {
        EXPECT_EQ(PingDiagnostic(url, "Ping kestrow-service", http_ping).run().error,
                  std::string("Failed to ping kestrow-service ") + url);
    }
    const std::string text = log.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_EQ(text.find("builder error for url ("), text.find("builder error")) << text;
}

TEST(PingDiagnostic, SilentServerTimesOutWithinTheBudget) {
    ProxyEnvironment no_proxy;
    HttpServer server(scripted_answer);
    LogCapture log("debug");
    // The short budget keeps this test quick; the slow test waits out the default of 30 s.
    // "Timeout was reached" is libcurl's own text for CURLE_OPERATION_TIMEDOUT.
    const PingDiagnostic check(server.url("/silent"), "Ping kestrow-service", http_ping, std::chrono::milliseconds(1500));
    EXPECT_EQ(check.run().error, "Failed to ping kestrow-service " + server.url("/silent"));
    EXPECT_NE(log.text().find("error sending request for url (" + server.url("/silent") + "): Timeout was reached"),
              std::string::npos)
        << log.text();
}

/// A loopback address where nothing listens: a port bound for a moment and let go.
std::string refused_url() {
    // The port stays 0 in the zeroed address, so bind lets the kernel choose a free one, and
    // getsockname reads back which. The socket never listens and is closed at the end, so that a
    // connection to the port is refused rather than left waiting.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no loopback port");
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/ping";
}

// Each way a ping fails gives its cause and a next step for the person at
// the terminal; a proxy in the way is named, never its address (it may hold
// a password).
TEST(PingDiagnostic, EveryFailureHasItsHint) {
    ProxyEnvironment no_proxy;
    HttpServer server(scripted_answer);
    const std::string refused = refused_url();
    // Returns the hint alone, with a default budget of 5 s so that a fault here cannot hold the
    // test for 30 s per call. Only the silent server gets a shorter one, because that ping is
    // bound to use its budget up.
    const auto hint = [](const std::string& url, std::chrono::milliseconds budget = std::chrono::seconds(5)) {
        return unmarked(PingDiagnostic(url, "Ping kestrow-service", http_ping, budget).run().hint);
    };
    EXPECT_EQ(hint(refused), "Hint: nothing listens on " + refused +
                                 ". Is the Kestrow service running? systemctl --user status kestrow.service");
    EXPECT_EQ(hint(server.url("/status/500")),
              "Hint: the service answered " + server.url("/status/500") +
                  " with HTTP status 500 (Internal Server Error): it runs but reports a fault. See journalctl --user "
                  "-u kestrow.service, or restart it: systemctl --user restart kestrow.service.");
    EXPECT_EQ(hint(server.url("/silent"), std::chrono::milliseconds(500)),
              "Hint: the service did not answer within 30 s: it may hang. Restart it: "
              "systemctl --user restart kestrow.service");
    EXPECT_EQ(hint(server.url("/status/200")), "");

    // Through a proxy, what fails is the proxy: it is named, its password never.
    const std::string proxy_address = refused.substr(7, refused.find("/ping") - 7);
    // Answers 404 to whatever it is asked, so a ping to the refused address still gets a status.
    // That answer must then be put down to the proxy, not to the service.
    HttpServer proxy_that_answers([](const testing_support::HttpRequest&) {
        return testing_support::http_reply(404, "Not Found");
    });
    const std::string step = " Run it again like this: no_proxy=127.0.0.1 kestrow-diagnostics";
    {
        testing_support::ScopedEnv proxy("http_proxy", "http://user:secret@" + proxy_address);
        EXPECT_EQ(hint(server.url("/status/200")),
                  "Hint: the ping went through the proxy that http_proxy names (" + proxy_address +
                      "), and nothing listens there." + step);
        // localhost does not name 127.0.0.1 for libcurl: the proxy is used all the same.
        testing_support::ScopedEnv not_exempt("no_proxy", "localhost");
        EXPECT_NE(hint(server.url("/status/200")).find("the ping went through the proxy"), std::string::npos);
        // Set on top of not_exempt and undone before it, since scoped objects end in reverse
        // order. The list now names the host itself, so both pings go direct: the first passes,
        // and the second is an ordinary refusal whose hint must not speak of a proxy.
        testing_support::ScopedEnv exempt("no_proxy", "localhost,127.0.0.1");
        EXPECT_EQ(hint(server.url("/status/200")), "");
        EXPECT_EQ(hint(refused).find("proxy"), std::string::npos);
    }
    // The block above has ended, so http_proxy is unset again and HTTP_PROXY alone counts. libcurl
    // does not read the upper-case name for itself, so this passes only if the ping code does. The
    // value has no scheme, and the hint must still show host and port.
    testing_support::ScopedEnv answering("HTTP_PROXY", "127.0.0.1:" + std::to_string(proxy_that_answers.port()));
    EXPECT_EQ(hint(refused), "Hint: the ping went through the proxy that HTTP_PROXY names (127.0.0.1:" +
                                 std::to_string(proxy_that_answers.port()) + "), which answered with HTTP status 404 "
                                 "(Not Found): that answer may be the proxy's own, not the service's." + step);
}

// Each way a ping fails gives its short cause for support's scripts; a
// silent server is met through the check's own budget, not 30 s.
TEST(PingDiagnostic, EveryFailureHasItsCause) {
    ProxyEnvironment no_proxy;
    HttpServer server(scripted_answer);
    const std::string refused = refused_url();
    HttpServer proxy_that_answers([](const testing_support::HttpRequest&) {
        return testing_support::http_reply(503, "Service Unavailable");
    });
    const std::string proxy_address = "127.0.0.1:" + std::to_string(proxy_that_answers.port());
    const struct {
        std::string url;
        std::optional<std::string> proxy;  // http_proxy
        const char* cause;                 // empty: passed
        // Empty when no HTTP status came with the failure, and also for /r/10, whose redirects are
        // not a final answer. In the row with the answering proxy, 503 is the proxy's reply to a
        // ping for /status/200: the cause reads "proxy" and the status is kept beside it.
        std::optional<long> status;
        std::string proxy_shown;
    } cases[] = {
        {server.url("/status/200"), std::nullopt, "", std::nullopt, ""},
        {refused, std::nullopt, "refused", std::nullopt, ""},
        {server.url("/status/404"), std::nullopt, "http-status", 404, ""},
        {server.url("/silent"), std::nullopt, "timeout", std::nullopt, ""},
        {server.url("/r/10"), std::nullopt, "redirect", std::nullopt, ""},
        {server.url("/status/200"), "http://user:secret@" + proxy_address, "proxy", 503, proxy_address},
        {refused, "http://user:secret@" + refused.substr(7, refused.find("/ping") - 7), "proxy", std::nullopt,
         refused.substr(7, refused.find("/ping") - 7)},
    };
    for (const auto& c : cases) {
        testing_support::ScopedEnv proxy("http_proxy", c.proxy);
        // The 500 ms bound all the rows, not just the silent one: the redirect chain of /r/10 must
        // end within them too, or its cause would read "timeout".
        const auto result =
            PingDiagnostic(c.url, "Ping kestrow-service", http_ping, std::chrono::milliseconds(500)).run();
        EXPECT_EQ(result.cause, c.cause) << c.url;
        EXPECT_EQ(result.status, c.status) << c.url;
        EXPECT_EQ(result.proxy, c.proxy_shown) << c.url;
        // Two rows put a password into http_proxy; it must not reach the result, whatever form the
        // shown address takes.
        EXPECT_EQ(result.proxy.find("secret"), std::string::npos);
    }
}

/// A real tinyproxy on a free loopback port. It binds the port itself, so
/// another process may take the port first: then it ends, and it is
/// started again on another port.
class Tinyproxy {
public:
    // Leaves ready_ false instead of throwing when all three attempts fail, so callers must ask
    // ready() before they use url(). Each attempt writes the configuration afresh, because the
    // port stands in it.
    Tinyproxy() {
        for (int attempt = 0; attempt < 3 && !ready_; ++attempt) {
            port_ = testing_support::free_loopback_port();
            testing_support::write_file(dir_ / "tinyproxy.conf",
                                        "Port " + std::to_string(port_) + "\nListen 127.0.0.1\nTimeout 20\n"
                                        "MaxClients 4\nAllow 127.0.0.1\nLogLevel Critical\n");
            // The -d flag keeps tinyproxy in the foreground. Without it the program would fork
            // away, and running() would watch a parent that has already ended.
            process_ = std::make_unique<testing_support::BackgroundProcess>(
                "/usr/bin/tinyproxy", std::vector<std::string>{"tinyproxy", "-d", "-c", dir_ / "tinyproxy.conf"},
                std::vector<std::string>{});
            // Ready once it accepts connections; given up on when it ends or after 5 s.
            for (int i = 0; i < 200 && process_->running() && !ready_; ++i) {
                // 200 rounds of 25 ms make the 5 s. A tinyproxy that could not take its port ends,
                // which stops this loop early and leads to the next attempt.
                ready_ = testing_support::loopback_port_accepts(port_);
                if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        }
    }
    bool ready() const { return ready_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    // Members are destroyed in reverse order, so process_ goes before the directory that holds its
    // configuration file. Keep dir_ ahead of it.
    testing_support::TempDir dir_;
    int port_ = 0;
    bool ready_ = false;
    std::unique_ptr<testing_support::BackgroundProcess> process_;
};

TEST(PingDiagnostic, UpperCaseHttpProxyIsUsedAndNoProxyExempts) {
    if (::access("/usr/bin/tinyproxy", X_OK) != 0) KESTROW_SKIP("tinyproxy is not installed (scripts/setup.sh installs it)");
    // Also undoes the bare setenv calls below: when it goes, HTTP_PROXY and NO_PROXY are put back
    // as they were before the test.
    ProxyEnvironment clean;
    Tinyproxy proxy;
    ASSERT_TRUE(proxy.ready()) << "tinyproxy did not start listening on 127.0.0.1";
    HttpServer server(scripted_answer);
    ::setenv("HTTP_PROXY", proxy.url().c_str(), 1);

    EXPECT_EQ(PingDiagnostic(server.url("/ping"), "Ping kestrow-service", http_ping).run().error, "");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // tinyproxy passes a request on with a Via header that bears its name, so that word in the
    // head the service received shows the route taken. A passing ping alone would not.
    EXPECT_NE(requests[0].head.find("tinyproxy"), std::string::npos) << "not proxied:\n" << requests[0].head;

    ::setenv("NO_PROXY", "127.0.0.1", 1);
    EXPECT_EQ(PingDiagnostic(server.url("/ping"), "Ping kestrow-service", http_ping).run().error, "");
    requests = server.requests();
    // The server keeps the requests of both pings, so the second one stands at index 1.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].head.find("tinyproxy"), std::string::npos) << "proxied:\n" << requests[1].head;
}

// Whether a failed ping went through a proxy, as the hint believes it
// (libcurl's word where it gives one, else the prediction from the
// environment), is what libcurl did: a real proxy tells, by its mark on the
// request.
TEST(ProxyRules, PredictionsHoldAgainstLibcurlThroughARealProxy) {
    if (::access("/usr/bin/tinyproxy", X_OK) != 0) KESTROW_SKIP("tinyproxy is not installed (scripts/setup.sh installs it)");
    Tinyproxy proxy;
    ASSERT_TRUE(proxy.ready()) << "tinyproxy did not start listening on 127.0.0.1";
    HttpServer server(scripted_answer);
    const std::string p = proxy.url();
    using Env = std::vector<std::pair<const char*, std::string>>;
    const Env rows[] = {
        {{"http_proxy", p}},
        {{"HTTP_PROXY", p}},
        {{"all_proxy", p}},
        {{"ALL_PROXY", p}},
        {{"http_proxy", ""}, {"all_proxy", p}},
        {{"http_proxy", p}, {"no_proxy", "127.0.0.1"}},
        {{"http_proxy", p}, {"no_proxy", "localhost"}},
        {{"http_proxy", p}, {"no_proxy", "127.0.0.0/8"}},
        {{"http_proxy", p}, {"no_proxy", "127.0.0.2"}},
        {{"http_proxy", p}, {"no_proxy", "*"}},
        {{"http_proxy", p}, {"no_proxy", "*,localhost"}},
        {{"http_proxy", p}, {"NO_PROXY", "127.0.0.1"}},
        {{"http_proxy", p}, {"no_proxy", ""}, {"NO_PROXY", "127.0.0.1"}},
        {{"http_proxy", p}, {"no_proxy", "example.com, 127.0.0.1"}},
        {{"http_proxy", p}, {"no_proxy", "127.0.0.1 localhost"}},
        {{"http_proxy", p}, {"no_proxy", "localhost 127.0.0.1"}},
        {{"HTTP_PROXY", p}, {"no_proxy", ".0.0.1"}},
    };
    // A host name: the service's own address is fixed, but a redirect may
    // lead the ping to any name. No proxy ever resolves "localhost" itself.
    const std::string name_port = "localhost:" + std::to_string(server.port());
    // The same question for a name instead of an address: case, a dot before or after, a mere tail
    // of the name ("calhost"), a longer name, and a name with a port.
    const Env name_rows[] = {
        {{"http_proxy", p}},
        {{"http_proxy", p}, {"no_proxy", "localhost"}},
        {{"http_proxy", p}, {"no_proxy", "LocalHost"}},
        {{"http_proxy", p}, {"no_proxy", ".localhost"}},
        {{"http_proxy", p}, {"no_proxy", "localhost."}},
        {{"http_proxy", p}, {"no_proxy", "calhost"}},
        {{"http_proxy", p}, {"no_proxy", "my.localhost"}},
        {{"http_proxy", p}, {"no_proxy", name_port}},
        {{"http_proxy", p}, {"no_proxy", "127.0.0.1"}},
        {{"http_proxy", p}, {"no_proxy", "*"}},
        {{"http_proxy", p}, {"no_proxy", "example.com,localhost"}},
    };
    // Each call clears the variables, sets its row and restores them on return, so no row sees the
    // settings of another. A failed ASSERT leaves only this lambda, and the remaining rows still
    // run.
    const auto expect_prediction = [&](const std::string& address, const Env& row) {
        ProxyEnvironment clean;
        std::string what = address + " ";
        for (const auto& [name, value] : row) {
            ::setenv(name, value.c_str(), 1);
            what += std::string(name) + "=" + value + " ";
        }
        const std::size_t before = server.requests().size();
        // The target answers 404 on purpose: proxy_in_use needs a PingError, and a ping that
        // passes gives none. The same 404 is expected by either route, so the status cannot stand
        // in for the mark on the request.
        const auto failed = http_ping(address, std::chrono::seconds(20));
        ASSERT_FALSE(failed.ok()) << what;
        EXPECT_EQ(failed.error().status, 404) << what;
        // Unset and empty must stay apart here: nullopt for the one, an empty string for the
        // other. The rows with an empty http_proxy or an empty no_proxy depend on it.
        const auto predicted = proxy_in_use(failed.error(), [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            if (value == nullptr) return std::nullopt;
            return std::string(value);
        });
        const auto requests = server.requests();
        // Exactly one more request makes back() this row's own. With none added, the lines below
        // would judge the request of the row before.
        ASSERT_EQ(requests.size(), before + 1) << what;
        const bool proxied = requests.back().head.find("tinyproxy") != std::string::npos;
        EXPECT_EQ(predicted.has_value(), proxied) << what;
        if (predicted) {
            EXPECT_EQ(predicted->address, p.substr(7)) << what;
        }
    };
    for (const auto& row : rows) expect_prediction(server.url("/status/404"), row);
    for (const auto& row : name_rows) expect_prediction("http://" + name_port + "/status/404", row);
}

// Names in no_proxy as libcurl matches them against a host name: the
// name itself, or a domain the host lies in, split at a dot; any case; a
// leading or trailing dot ignored. The shapes no local proxy can resolve
// for the test above.
TEST(ProxyRules, NoProxyNamesMatchTheHostOrADomainItLiesIn) {
    // These cases call no_proxy_exempts directly, with no network. Both "example.com" and
    // "ample.com" are tails of "kestrow.example.com", but only the first has a dot in front of it
    // there; the second follows an "x" and so must not match. A lone "." has no name left once its
    // dot is ignored, and exempts nothing.
    const struct {
        const char* host;
        const char* list;
        bool exempt;
    } cases[] = {
        {"kestrow.example.com", "kestrow.example.com", true},
        {"Kestrow.Example.COM", "kestrow.example.com", true},
        {"kestrow.example.com", "example.com", true},
        {"kestrow.example.com", ".example.com", true},
        {"kestrow.example.com.", "example.com.", true},
        {"example.com", ".example.com", true},
        {"kestrow.example.com", "ample.com", false},           // not at a dot
        {"example.com", "kestrow.example.com", false},         // longer than the host
        {"kestrow.example.com", "*.example.com", false},       // "*" only alone
        {"kestrow.example.com", "*", true},
        {"kestrow.example.com", "example.com:80", false},      // a port is no part of a name
        {"kestrow.example.com", "other.org,example.com", true},
        {"kestrow.example.com", "other.org example.com", true},
        {"kestrow.example.com", ".", false},
        {"kestrow.example.com", "other.org", false},
    };
    for (const auto& c : cases) EXPECT_EQ(no_proxy_exempts(c.host, c.list), c.exempt) << c.host << " in " << c.list;
}

}  // namespace
}  // namespace diagnostic
