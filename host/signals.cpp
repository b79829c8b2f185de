// SPDX-License-Identifier: MIT
// The one ending of a handler that hands its signal on: see signals.h.
#include "host/signals.h"

#include "host/system_calls.h"

namespace host {

void act_by_default(int signal) noexcept {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  system_calls.sigaction(signal, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  system_calls.sigprocmask(SIG_UNBLOCK, &only, nullptr);
  system_calls.raise(signal);
}

}  // namespace host
