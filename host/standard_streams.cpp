// SPDX-License-Identifier: MIT
#include "host/standard_streams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "host/descriptors.h"
#include "host/error_numbers.h"
#include "host/retry.h"
#include "host/system_calls.h"

namespace host {

namespace {

// Writes all bytes to fd 1, continuing a partial write, retrying EINTR and waiting while a
// non-blocking fd 1 is full; 0 or the errno of the failure.
int write_waiting(const std::uint8_t* bytes, std::size_t count) noexcept {
  const auto to_fd_1 = [](const void* from, std::size_t left) { return system_calls.write(1, from, left); };
  // A standard output left non-blocking by someone else: wait until it takes more.
  const auto wait_until_writable = [] {
    struct pollfd out = {1, POLLOUT, 0};
    return retry_interrupted([&] { return system_calls.ppoll(&out, 1, nullptr, nullptr); }) >= 0;
  };
  return write_whole(to_fd_1, bytes, count, wait_until_writable).error;
}

}  // namespace

std::uint16_t send_standard_output(const std::uint8_t* bytes, std::size_t count) noexcept {
  const int error = write_waiting(bytes, count);
  if (error == 0) return 0;
  return is_disk_full(error) ? error_numbers::error_disk_full : error_numbers::error_write_fault;
}

int put_standard_output(const char* bytes, std::size_t count) noexcept {
  return write_waiting(reinterpret_cast<const std::uint8_t*>(bytes), count);
}

void send_standard_error(const char* bytes, std::size_t count) noexcept { write_all(2, bytes, count); }

}  // namespace host
