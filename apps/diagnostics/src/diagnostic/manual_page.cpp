/*
 * Finds the manual page installed beside the program and returns its path only if man's usual
 * search would miss it. The path is derived from the program's own location, then checked against
 * the system trees, MANPATH and PATH.
 */
#include "diagnostic/manual_page.h"

#include <string_view>

#include "sys/env.h"
#include "sys/file_status.h"

namespace diagnostic {
namespace {

/// Whether a colon-separated list names `directory`.
bool lists(const std::optional<std::string>& list, const std::string& directory) {
    if (!list) return false;
    std::string_view rest = *list;
    while (true) {
        const auto colon = rest.find(':');
        // Without a colon, find gives npos and substr takes all that is left. Trailing slashes are
        // then dropped, so "/opt/x/bin/" equals "/opt/x/bin", while "/" stays whole.
        std::string_view item = rest.substr(0, colon);
        while (item.size() > 1 && item.back() == '/') item.remove_suffix(1);
        if (item == directory) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace

std::optional<sys::Path> manual_page_off_the_path(const sys::Path& program) {
    const auto bin = sys::parent_directory(program);
    if (!bin) return std::nullopt;
    const auto prefix = sys::parent_directory(*bin);
    if (!prefix) return std::nullopt;
    // For /opt/kestrow/bin/kestrow-diagnostics, the root is /opt/kestrow/share/man.
    const sys::Path root = sys::join_path(*prefix, "share/man");
    const sys::Path page = sys::join_path(root, "man1/kestrow-diagnostics.1");
    if (!sys::file_status(page)) return std::nullopt;
    // Where man looks anyway: the system's own trees, MANPATH, and the tree
    // beside each directory of PATH.
    if (root == "/usr/share/man" || root == "/usr/local/share/man") return std::nullopt;
    if (lists(sys::env_var("MANPATH"), root) || lists(sys::env_var("PATH"), *bin)) return std::nullopt;
    return page;
}

}  // namespace diagnostic
