#pragma once
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "checks/settings/schema_record.h"

namespace diagnostic {

/// What a settings file is compared with: the template's records, and the
/// names among them, which are all that matter of a file's records.
struct Template {
    RecordSet records;
    std::set<std::string> names;
};

/// The template of a JSON text; a text that is no valid JSON gives none of
/// its records.
Template read_template(const std::string& json_template);

/// Compares the records of a settings file (those with a template name;
/// none when the file is no valid JSON or could not be read) with the
/// template. Gives the check's error text, naming the file as
/// `shown_path`; empty when it matches.
std::string structure_error(const Template& wanted, const std::optional<RecordSet>& found,
                            const std::string& shown_path);

/// Each member of the template that the file lacks, or holds as another
/// kind, as words: "data.mouse is missing (an object is expected)" or
/// "data.mainID.id is a number where a string is expected". In the
/// template's order, at most `limit` of them; a member that is missing or
/// of another kind is not looked into. Empty when none is.
std::vector<std::string> structure_problems(const std::string& json_template, const RecordSet& found,
                                            std::size_t limit);

}  // namespace diagnostic
