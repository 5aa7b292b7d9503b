#pragma once

namespace sys {

/// Opens the null device on each of descriptors 0, 1 and 2 that is closed,
/// so that no file opened later takes a standard stream's number and gets
/// the program's messages written into it.
void ensure_std_streams_open();

/// A write to a pipe whose reader has gone then fails with EPIPE instead of
/// ending the program half-way through its work.
void ignore_sigpipe();

/// A write beyond the file-size limit (ulimit -f) then fails with EFBIG,
/// handled like a full disk, instead of killing the program.
void ignore_sigxfsz();

}  // namespace sys
