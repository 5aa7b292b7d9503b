#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace diagnostic {

/// Compares a settings file's content with a template. `content` is none
/// when the file could not be read as a regular file. Gives the check's
/// error text, naming the file as `shown_path`; empty when it matches.
std::string structure_error(const std::string& json_template, const std::optional<std::string_view>& content,
                            const std::string& shown_path);

}  // namespace diagnostic
