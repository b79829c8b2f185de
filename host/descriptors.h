// SPDX-License-Identifier: MIT
#pragma once
// The host's one layer at descriptor level: read all, write all, flush, close once, and the
// one classification of errno that every file of the host shares (the disk-full set). The
// record files (host/files.h) map these errno values on top to their error numbers; the data
// tools (host/data_files.h) and the standard streams use them as they are.
//
// Failures are errno values (0 = success). EINTR is retried everywhere except by close.
#include <sys/types.h>

#include <cstddef>

namespace host {

struct TransferCount {
  std::size_t count;  // bytes moved, also before a failure; 0 with no error is the end (read)
  int error;
};

// A write that found no room: a full disk (ENOSPC, also a write that moves nothing), a full
// quota (EDQUOT) or the largest file allowed (EFBIG, ulimit -f).
constexpr bool is_disk_full(int error) noexcept;

// One read of at most count bytes: whatever the file has ready, so a pipe's data is handled
// as it arrives.
TransferCount read_some(int fd, void* buffer, std::size_t count) noexcept;
// The whole count from the position `at` (pread), fewer only where the file ends.
TransferCount read_all_at(int fd, void* buffer, std::size_t count, off_t at) noexcept;
// The whole count, partial transfers continued (a write that moves nothing: ENOSPC).
TransferCount write_all(int fd, const void* buffer, std::size_t count) noexcept;

// fsync: 0, or the errno. EINVAL and EROFS mean a file that cannot be synchronised (a FIFO,
// a device, a read-only file system): there is nothing to flush, no failure.
int flush_to_disk(int fd) noexcept;
// Never retried: on Linux the descriptor is gone whatever close returns, and a retry could
// close another one; an interrupted close counts as done.
int close_descriptor(int fd) noexcept;

}  // namespace host

#include <cerrno>

constexpr bool host::is_disk_full(int error) noexcept {
  return error == ENOSPC || error == EDQUOT || error == EFBIG;
}
