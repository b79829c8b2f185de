// SPDX-License-Identifier: MIT
// The host's one retry loop: an interrupted call is made again, any other outcome is kept.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "host/retry.h"

namespace {

TEST(RetryInterrupted, CallsAgainUntilNotInterrupted) {
  int calls = 0;
  const int result = host::retry_interrupted([&] {
    ++calls;
    if (calls <= 3) {
      errno = EINTR;
      return -1;
    }
    return 7;
  });
  EXPECT_EQ(result, 7);
  EXPECT_EQ(calls, 4) << "three interruptions, then the call that succeeds";
}

TEST(RetryInterrupted, KeepsAnyOtherFailureWithItsErrno) {
  int calls = 0;
  const long result = host::retry_interrupted([&] {
    ++calls;
    errno = calls == 1 ? EINTR : ENOSPC;
    return -1L;
  });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(calls, 2);
}

// The one write-all loop: each step is what one call does (bytes moved, or -1 with an errno).
struct WholeWriteCase {
  const char* reason;
  std::vector<long> steps;  // > 0: bytes moved; 0: nothing moved; < 0: -errno
  bool wait_goes_on;        // what the wait for a full non-blocking descriptor answers
  std::size_t count;
  int error;
  std::size_t calls;
};

TEST(WriteWhole, OneLoopOneAnswerForEachOutcome) {
  const WholeWriteCase cases[] = {
      {"all at once", {6}, false, 6, 0, 1},
      {"partial writes are continued", {2, 3, 1}, false, 6, 0, 3},
      {"interrupted calls are made again", {-EINTR, 4, -EINTR, 2}, false, 6, 0, 4},
      {"a write that moves nothing is a full file, never a spin", {4, 0}, false, 4, ENOSPC, 2},
      {"a failure keeps the bytes moved before it", {5, -EIO}, false, 5, EIO, 2},
      {"a full non-blocking descriptor is waited for", {3, -EAGAIN, 3}, true, 6, 0, 3},
      {"without a wait EAGAIN is a failure", {3, -EAGAIN}, false, 3, EAGAIN, 2},
  };
  for (const WholeWriteCase& c : cases) {
    SCOPED_TRACE(c.reason);
    std::size_t calls = 0;
    const char bytes[6] = {};
    const auto write_some = [&](const void*, std::size_t left) -> long {
      const long step = calls < c.steps.size() ? c.steps[calls] : static_cast<long>(left);
      ++calls;
      if (step < 0) {
        errno = static_cast<int>(-step);
        return -1;
      }
      return step;
    };
    const host::WholeWrite written =
        host::write_whole(write_some, bytes, sizeof bytes, [&] { return c.wait_goes_on; });
    EXPECT_EQ(written.count, c.count);
    EXPECT_EQ(written.error, c.error);
    EXPECT_EQ(calls, c.calls);
  }
}

}  // namespace
