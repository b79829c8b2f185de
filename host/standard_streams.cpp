#include "host/standard_streams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace host {

std::uint16_t send_standard_output(const std::uint8_t* bytes, std::size_t count) noexcept {
  constexpr std::uint16_t disk_full = 101;
  constexpr std::uint16_t write_fault = 160;
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(1, bytes + done, count - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put == 0) {
      return disk_full;  // no progress: as full as a disk can be
    }
    switch (errno) {
      case EINTR:
        continue;
      case EAGAIN: {
        // A standard output left non-blocking by someone else: wait until it takes more.
        struct pollfd out = {1, POLLOUT, 0};
        if (::poll(&out, 1, -1) >= 0 || errno == EINTR) {
          continue;
        }
        return write_fault;
      }
      case ENOSPC:
      case EDQUOT:
      case EFBIG:
        return disk_full;
      default:
        return write_fault;
    }
  }
  return 0;
}

}  // namespace host

namespace host {

void send_standard_error(const char* bytes, std::size_t count) noexcept {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(2, bytes + done, count - done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return;
    }
    done += static_cast<std::size_t>(put);
  }
}

}  // namespace host
