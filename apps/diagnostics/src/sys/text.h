#pragma once
#include <functional>
#include <string_view>

namespace sys {

/// Takes a text piece by piece, as it comes, so that no one need hold it whole.
using TextSink = std::function<void(std::string_view)>;

/// `text` without the bytes of `set` at either end.
inline std::string_view trim(std::string_view text, std::string_view set) {
    const auto first = text.find_first_not_of(set);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(set) - first + 1);
}

}  // namespace sys
