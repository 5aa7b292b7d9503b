/*
 * Turns a PingError into one line of advice for the terminal. The failure kind is looked at first,
 * and only a failed request goes on to be told apart by its curl code. Whatever the cause, a
 * sentence naming a proxy variable follows when the environment sets one without exempting
 * loopback.
 */
#include "diagnostic/ping/ping_hint.h"

#include <curl/curl.h>

#include "diagnostic/ping/http_status.h"
#include "sys/env.h"
#include "sys/utf8.h"

namespace diagnostic {
namespace {

/// The proxy variable that libcurl (or our HTTP_PROXY fallback) would use
/// for a loopback address, unless no_proxy exempts it; none otherwise. Only
/// the name is ever shown: the value may hold a password.
std::string proxy_in_the_way() {
    for (const char* exempt : {"no_proxy", "NO_PROXY"}) {
        const auto value = sys::non_empty_env_var(exempt);
        if (value && (value->find("127.0.0.1") != std::string::npos || *value == "*" ||
                      value->find("localhost") != std::string::npos))
            return std::string();
    }
    // The first variable with a value wins, so http_proxy is named even when ALL_PROXY is set too.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        if (sys::non_empty_env_var(name)) return name;
    return std::string();
}

std::string cause_and_step(const PingError& failure) {
    const std::string where = sys::display_text(failure.url);
    switch (failure.kind) {
        case PingError::Kind::Status:
            return "the service answered " + where + " with HTTP status " + std::to_string(failure.status) + " (" +
                   std::string(reason_phrase(failure.status)) + "): it runs but reports a fault. See "
                   "journalctl --user -u kestrow.service, or restart it: systemctl --user restart kestrow.service.";
        case PingError::Kind::Builder:
        case PingError::Kind::Redirect:
            return "the ping of " + where + " went wrong (" + sys::display_text(failure.one_line()) + ").";
        // Only this kind leaves the switch; the curl code below tells its causes apart.
        case PingError::Kind::Request: break;
    }
    switch (failure.code) {
        case CURLE_COULDNT_CONNECT:
            return "nothing listens on " + where + ". Is the Kestrow service running? "
                   "systemctl --user status kestrow.service";
        // The 30 s is fixed text that matches PingDiagnostic's default budget, so a change of that
        // default needs one here.
        case CURLE_OPERATION_TIMEDOUT:
            return "the service did not answer within 30 s: it may hang. Restart it: "
                   "systemctl --user restart kestrow.service";
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "the proxy named in the environment could not be found.";
        default:
            return "the exchange with " + where + " failed (" +
                   sys::display_text(failure.cause.value_or("no reason given")) + ").";
    }
}

}  // namespace

std::string ping_hint(const PingError& failure) {
    std::string text = "Hint: " + cause_and_step(failure);
    if (const std::string proxy = proxy_in_the_way(); !proxy.empty())
        text += " A proxy is set (" + proxy + ") and may be in the way: run it as "
                "no_proxy=127.0.0.1 kestrow-diagnostics";
    return text;
}

}  // namespace diagnostic
