// SPDX-License-Identifier: MIT
#pragma once
// Inside the host only: the one loop that retries a system call interrupted by a signal
// (EINTR), so that a break can never make a call fail. close must not go through it: on
// Linux the descriptor is gone whatever close returns, and a retry could close another one.
#include <cerrno>
#include <cstddef>

namespace host {

// Calls `call` until it returns a result that is not "-1 with EINTR"; that result, with
// errno as the last call left it.
template <typename Call>
auto retry_interrupted(Call call) noexcept -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR)) {
      return result;
    }
  }
}

// The one partial-transfer loop for writes: write_some(bytes, count) (a write(2)-like call:
// bytes moved, or -1 with errno) is called, interrupted calls retried, until all count bytes
// are gone. The one answer to a write that moves nothing of a count above zero: the file
// takes no more bytes, as a full disk (ENOSPC), never a loop that spins. When a call fails
// with EAGAIN (a descriptor left non-blocking by someone else, full for now),
// wait_until_writable() is called: true goes on with the rest, false stops with EAGAIN.
// Returns the bytes moved (also before a failure) and the errno (0 = all written).
struct WholeWrite {
  std::size_t count;
  int error;
};
template <typename WriteSome, typename WaitUntilWritable>
WholeWrite write_whole(WriteSome write_some, const void* bytes, std::size_t count,
                       WaitUntilWritable wait_until_writable) noexcept {
  const char* const from = static_cast<const char*>(bytes);
  std::size_t done = 0;
  while (done < count) {
    const auto moved = retry_interrupted([&] { return write_some(from + done, count - done); });
    if (moved < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_writable()) continue;
    if (moved < 0) return {done, errno};
    if (moved == 0) return {done, ENOSPC};
    done += static_cast<std::size_t>(moved);
  }
  return {done, 0};
}

// The same where EAGAIN is a failure like any other.
template <typename WriteSome>
WholeWrite write_whole(WriteSome write_some, const void* bytes, std::size_t count) noexcept {
  return write_whole(write_some, bytes, count, [] { return false; });
}

// The one partial-transfer loop for reads: read_some(into, done, count - done) (a read(2)-like
// call, told how much is done already) is called, interrupted calls retried, until all count
// bytes are in or the file ends (a call that moves nothing). Returns the bytes moved (also
// before a failure) and the errno (0 = no failure; fewer bytes alone is the end).
struct WholeRead {
  std::size_t count;
  int error;
};
template <typename ReadSome>
WholeRead read_whole(ReadSome read_some, void* buffer, std::size_t count) noexcept {
  char* const into = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const auto moved = retry_interrupted([&] { return read_some(into + done, done, count - done); });
    if (moved < 0) return {done, errno};
    if (moved == 0) break;
    done += static_cast<std::size_t>(moved);
  }
  return {done, 0};
}

}  // namespace host
