/*
 * Maps a failed ping to one short code by asking in order: first whether a proxy lay in the way,
 * then what kind of failure it was, then which libcurl code came. The first answer that fits ends
 * the search.
 */
#include "checks/ping/ping_cause.h"

#include <curl/curl.h>

#include "checks/ping/proxy_rules.h"

namespace diagnostic {

PingCause ping_cause(const PingError& failure, const sys::EnvLookup& env) {
    PingCause cause;
    if (failure.kind == PingError::Kind::Status) cause.status = failure.status;
    // The proxy comes before the switches, so a refused proxy reads "proxy", not "refused".
    // Builder and Redirect failures skip this lookup.
    if (failure.kind == PingError::Kind::Request || failure.kind == PingError::Kind::Status) {
        if (const auto proxy = proxy_for(url_host(failure.url), env)) {
            cause.code = "proxy";
            cause.proxy = proxy->address;
            return cause;
        }
    }
    switch (failure.kind) {
        case PingError::Kind::Status: cause.code = "http-status"; return cause;
        case PingError::Kind::Builder: cause.code = "bad-url"; return cause;
        case PingError::Kind::Redirect: cause.code = "redirect"; return cause;
        case PingError::Kind::Request: break;
    }
    switch (failure.code) {
        case CURLE_COULDNT_CONNECT: cause.code = "refused"; break;
        case CURLE_OPERATION_TIMEDOUT: cause.code = "timeout"; break;
        case CURLE_COULDNT_RESOLVE_PROXY: cause.code = "proxy"; break;
        case 0: cause.code = "bad-answer"; break;  // no libcurl failure: the answer itself was wrong
        default: cause.code = "exchange-failed"; break;
    }
    return cause;
}

}  // namespace diagnostic
