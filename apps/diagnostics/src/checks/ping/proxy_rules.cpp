/*
 * Works out from the environment which proxy, if any, a ping goes through. proxy_in_use takes the
 * failure's own proxied flag where it is set and otherwise asks proxy_for, which tests the
 * exemption list first and then takes the first proxy variable with a value. The environment comes
 * in as a lookup function, and libcurl's URL parser splits the addresses. No state is kept between
 * calls.
 */
#include "checks/ping/proxy_rules.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace diagnostic {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Equal sizes are required first, which keeps b[i] in range. The casts matter because std::tolower
// is undefined for negative values, which a plain char above 0x7F may have.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

/// Whether IPv4 `host` lies in `token` ("a.b.c.d" or "a.b.c.d/bits").
bool ipv4_matches(const std::string& host, std::string_view token) {
    std::string network(token);
    unsigned bits = 32;
    if (const auto slash = network.find('/'); slash != std::string::npos) {
        const long parsed = std::atol(network.c_str() + slash + 1);
        if (parsed < 0 || parsed > 32) return false;
        bits = parsed == 0 ? 32 : static_cast<unsigned>(parsed);  // "/0" counts as the whole address
        network.resize(slash);
    }
    in_addr a {}, n {};
    if (::inet_pton(AF_INET, host.c_str(), &a) != 1 || ::inet_pton(AF_INET, network.c_str(), &n) != 1) return false;
    const std::uint32_t mask = bits == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits);
    return ((ntohl(a.s_addr) ^ ntohl(n.s_addr)) & mask) == 0;
}

/// Whether host name `host` is `token` or lies in its domain.
bool name_matches(std::string_view host, std::string_view token) {
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (!token.empty() && token.back() == '.') token.remove_suffix(1);
    if (!token.empty() && token.front() == '.') token.remove_prefix(1);
    // A token of just "." is empty by now and must match nothing.
    if (token.empty()) return false;
    if (token.size() == host.size()) return equal_ignoring_case(token, host);
    // The dot before the suffix keeps matches on label borders: for token "example.com" (11
    // characters), "api.example.com" (15) has a dot at index 3 and matches, while "notexample.com"
    // (14) has a "t" at index 2 and does not.
    return token.size() < host.size() && host[host.size() - token.size() - 1] == '.' &&
           equal_ignoring_case(token, host.substr(host.size() - token.size()));
}

/// One part of a URL as libcurl parses it (`set_flags` for the parse,
/// `get_flags` for the part); none when it has no such part.
std::optional<std::string> url_part(const std::string& text, CURLUPart part, unsigned set_flags, unsigned get_flags) {
    // The smart pointer frees the handle on every return. The part's text is a separate allocation
    // from libcurl, so it is copied and then released with curl_free.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    char* value = nullptr;
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), set_flags) != CURLUE_OK ||
        curl_url_get(url.get(), part, &value, get_flags) != CURLUE_OK)
        return std::nullopt;
    std::string found = value;
    curl_free(value);
    return found;
}

/// "host:port" of a proxy setting, without its scheme or credentials.
std::string address_of(const std::string& setting) {
    // A proxy setting may lack a scheme, as in "proxy.lan:3128", which the parser refuses unless
    // it may guess one.
    const auto host = url_part(setting, CURLUPART_HOST, CURLU_GUESS_SCHEME, 0);
    if (!host) return std::string();
    const auto port = url_part(setting, CURLUPART_PORT, CURLU_GUESS_SCHEME, CURLU_DEFAULT_PORT);
    return port ? *host + ":" + *port : *host;
}

/// A variable's value; libcurl takes an empty variable for an unset one.
std::optional<std::string> set_variable(const sys::EnvLookup& env, const char* name) {
    auto value = env(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

}  // namespace

// No scheme is guessed here, so a text without one gives an empty host, which no list exempts.
std::string url_host(const std::string& text) { return url_part(text, CURLUPART_HOST, 0, 0).value_or(std::string()); }

bool no_proxy_exempts(const std::string& host, const std::string& list) {
    if (host.empty() || list.empty()) return false;
    if (list == "*") return true;
    in_addr ignored {};
    // An IPv4 host is compared with addresses alone and any other host with names alone:
    // "localhost" in the list does not exempt 127.0.0.1.
    const bool ipv4 = ::inet_pton(AF_INET, host.c_str(), &ignored) == 1;
    std::size_t at = 0;
    // Each round skips blanks, reads one token up to a blank or comma, then skips the separators.
    // A leading comma gives an empty token, which is passed over, and the last skip still moves
    // on, so the loop ends.
    while (at < list.size()) {
        while (at < list.size() && is_blank(list[at])) ++at;
        const std::size_t start = at;
        while (at < list.size() && !is_blank(list[at]) && list[at] != ',') ++at;
        const std::string_view token(list.data() + start, at - start);
        if (!token.empty() && (ipv4 ? ipv4_matches(host, token) : name_matches(host, token))) return true;
        while (at < list.size() && (is_blank(list[at]) || list[at] == ',')) ++at;
    }
    return false;
}

std::optional<ProxyInUse> proxy_setting(const sys::EnvLookup& env) {
    // The order of the names is the precedence. The first one with a value wins even if its
    // address cannot be parsed; the address is then empty.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        if (const auto value = set_variable(env, name)) return ProxyInUse{name, address_of(*value)};
    return std::nullopt;
}

std::optional<ProxyInUse> proxy_for(const std::string& host, const sys::EnvLookup& env) {
    auto exempt = set_variable(env, "no_proxy");
    // NO_PROXY is read only when no_proxy is unset or empty; a no_proxy that does not list the
    // host still hides it.
    if (!exempt) exempt = set_variable(env, "NO_PROXY");
    if (exempt && no_proxy_exempts(host, *exempt)) return std::nullopt;
    return proxy_setting(env);
}

std::optional<ProxyInUse> proxy_in_use(const PingError& failure, const sys::EnvLookup& env) {
    // When the flag says a proxy was used, the exemption list is not consulted again; the result
    // is still none if no proxy variable has a value.
    if (failure.proxied) return *failure.proxied ? proxy_setting(env) : std::nullopt;
    return proxy_for(url_host(failure.url), env);
}

}  // namespace diagnostic
