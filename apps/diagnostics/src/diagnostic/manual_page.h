#pragma once
#include <optional>
#include <string>

#include "sys/path.h"

namespace diagnostic {

/// The path of this program's manual page when `man kestrow-diagnostics`
/// would not find it: installed under a prefix of its own (/opt/kestrow),
/// beside the program (`program` is its real path), and neither that
/// prefix's bin directory on PATH nor its man directory on MANPATH. None
/// when man finds it, or when there is no page there.
std::optional<sys::Path> manual_page_off_the_path(const sys::Path& program);

}  // namespace diagnostic
