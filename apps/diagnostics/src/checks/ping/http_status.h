#pragma once
#include <string_view>

namespace diagnostic {

/// The standard reason phrase of an HTTP status code, or "<unknown status code>".
std::string_view reason_phrase(long status);

}  // namespace diagnostic
