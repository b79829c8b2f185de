// SPDX-License-Identifier: MIT
// The standard descriptors at start-up: see standard_descriptors.h.
#include "host/standard_descriptors.h"

#include <fcntl.h>

#include <cerrno>

#include "host/retry.h"
#include "host/system_calls.h"

namespace host {

void reserve_standard_descriptors() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (system_calls.fcntl(fd, F_GETFD, 0) >= 0 || errno != EBADF) continue;
    // The lower numbers are open by now, so the lowest free one, which open takes, is fd.
    // "/" is there on every system; O_PATH gives no right to read or write it.
    const int taken = retry_interrupted([] { return system_calls.open("/", O_PATH | O_CLOEXEC, 0); });
    if (taken >= 0 && taken != fd) {
      system_calls.dup2(taken, fd);
      system_calls.close(taken);
    }
  }
}

}  // namespace host
