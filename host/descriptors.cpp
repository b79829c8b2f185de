// SPDX-License-Identifier: MIT
// The descriptor layer: see descriptors.h.
#include "host/descriptors.h"

#include <cerrno>

#include "host/retry.h"
#include "host/system_calls.h"

namespace host {

TransferCount read_some(int fd, void* buffer, std::size_t count) noexcept {
  const ssize_t n = retry_interrupted([&] { return system_calls.read(fd, buffer, count); });
  if (n >= 0) return {static_cast<std::size_t>(n), 0};
  return {0, errno};
}

TransferCount read_all_at(int fd, void* buffer, std::size_t count, off_t at) noexcept {
  const WholeRead got = read_whole(
      [fd, at](void* into, std::size_t done, std::size_t left) {
        // pread takes an explicit position, so each further part must add what is already done: at
        // 100 with 30 bytes read, the next call starts at 130. The descriptor's own position stays
        // put.
        return system_calls.pread(fd, into, left, at + static_cast<off_t>(done));
      },
      buffer, count);
  return {got.count, got.error};
}

TransferCount write_all(int fd, const void* buffer, std::size_t count) noexcept {
  // No offset is passed here: write moves the descriptor's own position, so each call goes on
  // where the last one stopped.
  const WholeWrite written = write_whole(
      [fd](const void* bytes, std::size_t n) { return system_calls.write(fd, bytes, n); }, buffer, count);
  return {written.count, written.error};
}

int flush_to_disk(int fd) noexcept {
  if (retry_interrupted([&] { return system_calls.fsync(fd); }) == 0) return 0;
  // errno must still be the one fsync left, so no other call may come between the two lines.
  return errno == EINVAL || errno == EROFS ? 0 : errno;
}

int close_descriptor(int fd) noexcept { return system_calls.close(fd) == 0 || errno == EINTR ? 0 : errno; }

}  // namespace host
