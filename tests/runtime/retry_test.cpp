// SPDX-License-Identifier: MIT
// The host's one retry loop: an interrupted call is made again, any other outcome is kept.
#include <gtest/gtest.h>

#include <cerrno>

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

}  // namespace
