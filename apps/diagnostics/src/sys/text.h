#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

/// Takes a text piece by piece, as it comes, so that no one need hold it whole.
using TextSink = std::function<void(std::string_view)>;

/// `text` without the bytes of `set` at either end.
inline std::string_view trim(std::string_view text, std::string_view set) {
    const auto first = text.find_first_not_of(set);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(set) - first + 1);
}

/// The letters of hexadecimal digits: lower case where a number is shown,
/// upper case where a format asks for it ("\u{202E}").
enum class HexCase { Lower, Upper };

/// Appends `value` in hexadecimal, at least `digits` digits (1 to 16) with
/// zeros in front.
inline void append_hex(std::string& out, std::uint64_t value, int digits, HexCase letters = HexCase::Lower) {
    const char* const table = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    int count = digits;
    while (count < 16 && (value >> (4 * count)) != 0) ++count;
    for (int shift = 4 * (count - 1); shift >= 0; shift -= 4) out += table[(value >> shift) & 0xF];
}

/// The parts one after another, `separator` between each two.
inline std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

}  // namespace sys
