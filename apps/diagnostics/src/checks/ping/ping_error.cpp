/*
 * Puts a PingError into words in two forms: one_line for the debug record and sentence for the
 * trace record. Both choose their opening by the failure's kind, through phrase and what_failed,
 * then add the address and the cause if there is one. Neither changes the error, and status is
 * read for Kind::Status alone.
 */
#include "checks/ping/ping_error.h"

#include <string_view>

#include "checks/ping/http_status.h"

namespace diagnostic {
namespace {

std::string phrase(const PingError& e) {
    // Three kinds have fixed words and return at once; Status leaves the switch because its text
    // is built from the number below.
    switch (e.kind) {
        case PingError::Kind::Builder: return "builder error";
        case PingError::Kind::Request: return "error sending request";
        case PingError::Kind::Redirect: return "error following redirect";
        case PingError::Kind::Status: break;
    }
    const std::string code = std::to_string(e.status) + " " + std::string(reason_phrase(e.status));
    // The split is at 500: 503 reads as a server error, 404 as a client error, and so does any
    // other number below 500.
    if (e.status >= 500) return "HTTP status server error (" + code + ")";
    return "HTTP status client error (" + code + ")";
}

/// What went wrong, in words, for the trace record.
std::string what_failed(const PingError& e, const std::string& address) {
    switch (e.kind) {
        case PingError::Kind::Builder: return "The ping request for " + address + " could not be built";
        case PingError::Kind::Request: return "The ping request to " + address + " was not sent or not answered";
        case PingError::Kind::Redirect: return "The ping could not follow a redirect from " + address;
        case PingError::Kind::Status: break;
    }
    return "The ping to " + address + " was answered with status " + std::to_string(e.status);
}

/// A text as a double-quoted literal, so odd bytes in an address stay visible.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // Control bytes become two hex digits, high half first: a tab (0x09) turns into \x09,
            // so a line feed cannot break the record's line.
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

std::string PingError::one_line() const {
    std::string text = phrase(*this);
    if (!url.empty()) text += " for url (" + url + ")";
    // An empty url drops its part, and a missing cause drops the colon too.
    if (cause) text += ": " + *cause;
    return text;
}

std::string PingError::sentence() const {
    return what_failed(*this, quoted(url)) + (cause ? ", because " + quoted(*cause) + "." : ", for no reason given.");
}

}  // namespace diagnostic
