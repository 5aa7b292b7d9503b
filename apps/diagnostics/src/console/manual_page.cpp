/*
 * Finds the manual page installed beside the program and returns it only when man, asked by name,
 * would not show that same file. The lookup is passed in as a callable; the one that asks man runs
 * it as a child process bounded in time and output.
 */
#include "console/manual_page.h"

#include <chrono>
#include <cstddef>

#include "sys/child_process.h"
#include "sys/file_status.h"

namespace diagnostic {
namespace {

constexpr auto kManLimit = std::chrono::seconds(1);
constexpr std::size_t kLongestAnswer = 4096;  // one path, and a second page's if man finds two

}  // namespace

std::optional<sys::Path> ask_man_for_the_page() {
    const auto run = sys::run_child_bounded({"man", "-w", "kestrow-diagnostics"}, kManLimit, kLongestAnswer);
    if (!run.succeeded()) return std::nullopt;
    // The first page is the one man shows.
    const auto end = run.output.find('\n');
    // Without a line feed `end` is npos and the whole output is taken; "/a.1\n/b.1\n" gives
    // "/a.1".
    sys::Path page = run.output.substr(0, end);
    if (page.empty()) return std::nullopt;
    return page;
}

std::optional<sys::Path> manual_page_off_the_path(const sys::Path& program, const ManualLookup& ask) {
    const auto bin = sys::parent_directory(program);
    if (!bin) return std::nullopt;
    const auto prefix = sys::parent_directory(*bin);
    if (!prefix) return std::nullopt;
    const sys::Path page = sys::join_path(*prefix, "share/man/man1/kestrow-diagnostics.1");
    if (!sys::file_status(page)) return std::nullopt;
    // Asked last, so no lookup runs when no page is installed.
    const auto shown_by_name = ask();
    if (shown_by_name && sys::same_file(*shown_by_name, page)) return std::nullopt;
    return page;
}

}  // namespace diagnostic
