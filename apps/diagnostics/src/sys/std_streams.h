#pragma once

namespace sys {

/// Opens the null device on each of descriptors 0, 1 and 2 that is closed,
/// so that no file opened later takes a standard stream's number and gets
/// the program's messages written into it.
void ensure_std_streams_open();

}  // namespace sys
