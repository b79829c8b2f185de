// SPDX-License-Identifier: MIT
#pragma once
// File side of the host layer: open, create, read, write and close on Linux, with failures
// given as the system's error numbers (host/error_numbers.h).
//
// Every system call goes through host::system_calls (host/system_calls.h), which tests swap.
//
// What the functions promise:
// - open: access 0, 1, 2 is O_RDONLY, O_WRONLY, O_RDWR; create is O_RDWR, with O_CREAT and
//   permissions 0666 before the umask when there is no file yet; all with O_CLOEXEC.
// - create cuts a longer regular file at once to its first record (after every check, so a
//   create that fails cuts nothing; the same inode, links, owner and mode), records then
//   overwrite it from position 0, and the close sets its length to the position reached
//   (ftruncate): at every instant, a kill included, the file holds the old first record
//   alone or the new records, and a reader running meanwhile never sees an empty file.
// - a record write on a regular file reads the bytes it is about to overwrite first (pread);
//   one that fails or comes up short puts them back (pwrite, and ftruncate for a length it
//   added) and the position with them, so the old first record is back byte for byte. Not
//   on a file opened for writing only, which cannot be read.
// - read-only means read-only for every user, root included: an existing file with no write
//   permission bit (fstat of the opened descriptor) is refused for writing and for create
//   with error_access_denied. A file the create has just made is never refused, whatever the
//   umask left of it.
// - a create that finds a FIFO reopens it O_WRONLY | O_NONBLOCK: with no reader that fails
//   (ENXIO, error_drive_not_ready), so nothing is reported as written that nobody could read;
//   with a reader, O_NONBLOCK is cleared again.
// - read and write move the whole count: a partial transfer is continued; a short count means
//   the end of the file (read) or a full disk (write: ENOSPC, EDQUOT and EFBIG count as bytes
//   not written, not as a failure).
// - close of a file that was written or cut flushes it to the disk (fsync) first; a failure
//   there is the close's failure (ENOSPC, EDQUOT, EFBIG: error_disk_full). EINVAL and EROFS
//   from fsync (a FIFO, a device) are no failure.
// - the reads, writes, the flush and the close are the descriptor layer's
//   (host/descriptors.h); file_error_number maps its errno values to error numbers.
// - EINTR is retried everywhere (a break must never make a file call fail), except by close,
//   which must not be retried: on Linux the descriptor is gone either way, and after the fsync
//   nothing can be lost, so an interrupted close counts as done.
// - ENOENT is error_file_not_found only when the directory part of the name exists; otherwise
//   it is error_path_not_found, as for ENOTDIR.
// - A descriptor above 65535 cannot be stored in a 16-bit handle: it is closed again and the
//   open fails with error_no_free_handle.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "host/error_numbers.h"
#include "host/system_calls.h"

namespace host {

// The step a failure met, for the one errno whose number depends on it (EIO).
enum class FileStep : std::uint8_t { open, read, write, close };

// errno to error number (host/error_numbers.h); the one table is this function's switch.
std::uint16_t file_error_number(int error, FileStep step) noexcept;

struct OpenResult {
  std::uint16_t handle;  // valid only when error is 0
  std::uint16_t error;   // 0 = success
};

struct TransferResult {
  std::uint16_t count;  // bytes moved, also before a failure
  std::uint16_t error;  // 0 = no failure (a short count alone is not one)
};

// The host's standard handles 0, 1 and 2, which close never touches.
inline constexpr std::uint16_t standard_handle_count = 3;
inline constexpr bool is_standard_handle(std::uint16_t handle) noexcept {
  return handle < standard_handle_count;
}

OpenResult open_file(const char* name, std::uint8_t access) noexcept;
// `record_size`: the first record, which a create keeps of a longer file.
OpenResult create_file(const char* name, std::uint16_t record_size) noexcept;
TransferResult read_file(std::uint16_t handle, void* buffer, std::uint16_t count) noexcept;
TransferResult write_file(std::uint16_t handle, const void* buffer, std::uint16_t count) noexcept;
// Returns 0 or the error number of setting the length, the flush or the close.
std::uint16_t close_file(std::uint16_t handle) noexcept;

}  // namespace host
