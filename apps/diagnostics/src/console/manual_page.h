#pragma once
#include <functional>
#include <optional>
#include <string>

#include "sys/path.h"

namespace diagnostic {

/// What `man -w kestrow-diagnostics` prints: the page man would show by
/// name, or nothing when man finds none, cannot be run or takes too long.
using ManualLookup = std::function<std::optional<sys::Path>()>;

/// Asks man itself, within a second and a few KiB of answer.
std::optional<sys::Path> ask_man_for_the_page();

/// The path of this program's manual page, installed beside it (`program`
/// is its real path, the page under ../share/man/man1), when
/// `man kestrow-diagnostics` would not show that page: man finds none, or
/// another one (an older installation's). None when man shows this one, or
/// when there is no page beside the program.
std::optional<sys::Path> manual_page_off_the_path(const sys::Path& program,
                                                  const ManualLookup& ask = ask_man_for_the_page);

}  // namespace diagnostic
