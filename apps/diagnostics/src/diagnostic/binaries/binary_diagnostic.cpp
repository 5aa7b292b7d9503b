#include "diagnostic/binaries/binary_diagnostic.h"

#include "sys/current_exe.h"
#include "sys/file_status.h"
#include "sys/utf8.h"

namespace diagnostic {

std::optional<sys::Path> parent_directory(const sys::Path& path) {
    auto end = path.find_last_not_of('/');
    if (end == sys::Path::npos) return std::nullopt;  // "" or only slashes: the root
    const auto slash = path.rfind('/', end);
    if (slash == sys::Path::npos) return sys::Path();  // a bare name: an empty directory part
    const auto dir_end = path.find_last_not_of('/', slash);
    if (dir_end == sys::Path::npos) return sys::Path("/");
    return path.substr(0, dir_end + 1);
}

DiagnosticResult BinaryDiagnostic::run() const { return check_beside(sys::current_exe()); }

DiagnosticResult BinaryDiagnostic::check_beside(const std::optional<sys::Path>& program) const {
    DiagnosticResult result(label_);
    if (!program) {
        result.error = "Diagnostic tool has no path";
        return result;
    }
    const auto directory = parent_directory(*program);
    if (!directory) {
        result.error = "Diagnostic tool is at file system root";
        return result;
    }
    const sys::Path expected = sys::join_path(*directory, binary_);
    if (!sys::file_status(expected).ok())
        result.error = "Binary " + sys::display_text(expected) + " not found!";
    return result;
}

}  // namespace diagnostic
