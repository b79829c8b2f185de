// SPDX-License-Identifier: MIT
#pragma once
// The standard streams as the console's device when there is no terminal: output to fd 1 with
// its failure given as an I/O error number, so that a script learns its output was lost.
// (Input comes through host::console_receive, which wakes on a break.)
#include <cstddef>
#include <cstdint>

namespace host {

// Writes all bytes to fd 1, continuing a partial write, retrying EINTR and waiting while a
// non-blocking fd 1 is full. Returns 0, or the error number of the failure: error_disk_full
// (ENOSPC, EDQUOT, EFBIG, or no progress), error_write_fault for anything else, a closed pipe
// with SIGPIPE ignored included.
std::uint16_t send_standard_output(const std::uint8_t* bytes, std::size_t count) noexcept;

// The same write, for the command line's texts: 0, or the errno of the failure (ENOSPC when
// a write makes no progress).
int put_standard_output(const char* bytes, std::size_t count) noexcept;

// Writes all bytes to fd 2 (continuing partial writes, retrying EINTR); failures are silent.
void send_standard_error(const char* bytes, std::size_t count) noexcept;

}  // namespace host
