#pragma once
#include <optional>
#include <string>

#include "checks/ping/ping_error.h"
#include "sys/env.h"

namespace diagnostic {

/// The proxy that a ping of `host` over plain HTTP goes through.
struct ProxyInUse {
    std::string variable;  // the environment variable that names it
    std::string address;   // its host and port, never its credentials; empty when unreadable
};

/// Which proxy, if any, the ping of `host` goes through, predicted by
/// libcurl's rules for an http URL (libcurl before 8.7 cannot say whether it
/// used one; they are 7.88's, and later versions differ), with this
/// program's one addition, HTTP_PROXY when http_proxy is unset. An empty
/// variable counts as unset. no_proxy (else NO_PROXY) exempts the host
/// first; then the first of http_proxy, HTTP_PROXY, all_proxy, ALL_PROXY.
std::optional<ProxyInUse> proxy_for(const std::string& host, const sys::EnvLookup& env);

/// The proxy setting that a ping over plain HTTP uses unless no_proxy
/// exempts its host: the first of http_proxy, HTTP_PROXY, all_proxy,
/// ALL_PROXY that is set and not empty.
std::optional<ProxyInUse> proxy_setting(const sys::EnvLookup& env);

/// The proxy that the failed ping went through, if any: libcurl's own word
/// where the failure carries it, else proxy_for's prediction.
std::optional<ProxyInUse> proxy_in_use(const PingError& failure, const sys::EnvLookup& env);

/// The host of an http URL ("127.0.0.1"); empty when it has none.
std::string url_host(const std::string& url);

/// Whether a no_proxy list exempts `host`, as libcurl reads the list: "*"
/// alone exempts every host; otherwise names separated by commas or blanks, a name
/// matching the host or a domain it lies in, an address matching exactly
/// or by a /bits prefix (127.0.0.0/8).
bool no_proxy_exempts(const std::string& host, const std::string& list);

}  // namespace diagnostic
