#pragma once

namespace sys {

/// Whether a library may be left to open `path` with a plain, blocking
/// open: it names a regular file, or nothing that opens at all (the
/// library's open then fails at once, as ours did). Looked at through
/// O_PATH, which waits on no FIFO and touches no device. Allocates nothing.
bool opens_without_waiting(const char* path) noexcept;

/// Edits a process's environment (`env`, NULL-terminated) in place, before
/// any library reads it, so that no variable leads a library to open a
/// FIFO or a device and wait on it for good:
/// - where TZ (with TZDIR) names a zone file that is not a regular one, TZ
///   becomes "UTC0", what the C library makes of a zone it cannot read, and
///   TZDIR goes;
/// - GNUTLS_SYSTEM_PRIORITY_FILE, SSLKEYLOGFILE and HOSTALIASES go where
///   they name such a file, so that each library takes its default;
/// - OPENSSL_CONF and OPENSSL_CONF_INCLUDE always go: a configuration that
///   is a regular file may still include a FIFO.
/// The children inherit the edited environment. Allocates nothing, so it
/// may run before the C library has taken the environment over.
void guard_environment(char** env) noexcept;

}  // namespace sys
