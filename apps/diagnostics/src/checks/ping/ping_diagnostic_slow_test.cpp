#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "checks/ping/ping_diagnostic.h"

#include "checks/ping/http_ping.h"
#include "ping_test_support.h"

namespace diagnostic {
namespace {

// A service that accepts the connection but never answers holds the check
// for the whole 30 seconds, and no longer.
TEST(PingDiagnosticSlow, SilentServerFailsAfterThirtySeconds) {
    testing_support::HttpServer server(scripted_answer);
    LogCapture log("debug");
    const PingDiagnostic check(server.url("/silent"), "Ping kestrow-service", http_ping);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(check.run().error, "Failed to ping kestrow-service " + server.url("/silent"));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::seconds(29));
    EXPECT_LT(took, std::chrono::seconds(35));
    EXPECT_NE(log.text().find("Timeout was reached"), std::string::npos) << log.text();
}

}  // namespace
}  // namespace diagnostic
