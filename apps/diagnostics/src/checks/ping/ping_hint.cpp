/*
 * Turns a failed ping into a Finding for advice and a hint for the person at the terminal. Both
 * look for a proxy first, since an answer or a silence met through one says little about the
 * service itself. With a proxy, ping_hint takes its text from through_proxy; without one,
 * cause_and_step explains the failure by its kind and, for a request that failed, by its curl
 * code.
 */
#include "checks/ping/ping_hint.h"

#include <curl/curl.h>

#include <optional>
#include <string_view>

#include "checks/hint_text.h"
#include "checks/ping/http_status.h"
#include "checks/ping/proxy_rules.h"
#include "checks/product.h"
#include "sys/env.h"
#include "sys/utf8.h"

namespace diagnostic {
namespace {

/// The cause and the next step when the ping went through `proxy`: what
/// answered, or did not, was the proxy, not the service.
std::string through_proxy(const PingError& failure, const ProxyInUse& proxy) {
    // The address is empty when the setting could not be parsed; the brackets are then left out
    // and the variable's name alone points to the proxy.
    const std::string named = "the proxy that " + proxy.variable + " names" +
                              (proxy.address.empty() ? std::string() : " (" + whole(sys::display_text(proxy.address)) + ")");
    // Every branch below ends with this step. Lower-case no_proxy is looked up before NO_PROXY, so
    // setting it for one run exempts the loopback address even where NO_PROXY holds another list.
    const std::string step =
        " Run it again like this: " + whole("no_proxy=127.0.0.1 kestrow-diagnostics");
    std::string cause;
    // The kind is tested before the code, because a status answer is told by its number and the
    // curl codes below describe exchanges that brought none.
    if (failure.kind == PingError::Kind::Status)
        cause = "the ping went through " + named + ", which answered with HTTP status " +
                std::to_string(failure.status) + " (" + std::string(reason_phrase(failure.status)) +
                "): that answer may be the proxy's own, not the service's.";
    else if (failure.code == CURLE_COULDNT_CONNECT)
        cause = "the ping went through " + named + ", and nothing listens there.";
    else if (failure.code == CURLE_COULDNT_RESOLVE_PROXY)
        cause = "the ping went through " + named + ", which could not be found.";
    else if (failure.code == CURLE_OPERATION_TIMEDOUT)
        cause = "the ping went through " + named + ", and no answer came within 30 s.";
    else
        cause = "the ping went through " + named + ", and the exchange failed (" +
                sys::display_text(failure.cause.value_or(failure.one_line())) + ").";
    return cause + step;
}

// Explains a failure as one between this program and the service. ping_hint comes here when it
// found no proxy, or when the kind is Builder or Redirect, for which it does not look for one.
std::string cause_and_step(const PingError& failure) {
    const std::string where = whole(sys::display_text(failure.url));
    switch (failure.kind) {
        case PingError::Kind::Status:
            return "the service answered " + where + " with HTTP status " + std::to_string(failure.status) + " (" +
                   std::string(reason_phrase(failure.status)) + "): it runs but reports a fault. See " +
                   whole(std::string("journalctl --user -u ") + SERVICE_UNIT) +
                   ", or restart it: " + whole(std::string("systemctl --user restart ") + SERVICE_UNIT) + ".";
        case PingError::Kind::Builder:
        case PingError::Kind::Redirect:
            return "the ping of " + where + " went wrong (" + sys::display_text(failure.one_line()) + ").";
        // A failed request has no single explanation, so it goes on to the switch on the curl
        // code.
        case PingError::Kind::Request: break;
    }
    switch (failure.code) {
        case CURLE_COULDNT_CONNECT:
            return "nothing listens on " + where + ". Is the Kestrow service running? " +
                   whole(std::string("systemctl --user status ") + SERVICE_UNIT);
        case CURLE_OPERATION_TIMEDOUT:
            return "the service did not answer within 30 s: it may hang. Restart it: " +
                   whole(std::string("systemctl --user restart ") + SERVICE_UNIT);
        // From ping_hint this is reached only when proxy_in_use named no proxy, so there is no
        // variable to show here.
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "the proxy named in the environment could not be found.";
        default:
            return "the exchange with " + where + " failed (" +
                   sys::display_text(failure.cause.value_or("no reason given")) + ").";
    }
}

}  // namespace

Finding ping_finding(const PingError& failure) {
    const auto env = [](const char* name) { return sys::env_var(name); };
    // This test has to come first: with a proxy predicted for the host, a status 503 would
    // otherwise count as PingAnswered, and a refused connection as PingSilent, though either may
    // be the proxy's doing.
    if (proxy_for(url_host(failure.url), env)) return Finding::PingOther;
    if (failure.kind == PingError::Kind::Status) return Finding::PingAnswered;
    if (failure.kind == PingError::Kind::Request && failure.code == CURLE_COULDNT_CONNECT) return Finding::PingSilent;
    return Finding::PingOther;
}

std::string ping_hint(const PingError& failure) {
    // Only these two kinds are put down to a proxy; Builder and Redirect failures are told by
    // their own one-line text.
    if (failure.kind == PingError::Kind::Request || failure.kind == PingError::Kind::Status) {
        const auto env = [](const char* name) { return sys::env_var(name); };
        if (const auto proxy = proxy_in_use(failure, env)) return "Hint: " + through_proxy(failure, *proxy);
    }
    return "Hint: " + cause_and_step(failure);
}

}  // namespace diagnostic
