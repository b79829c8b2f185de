// SPDX-License-Identifier: MIT
#pragma once
// Why a wait for console input ends, and the one table of the signals that wake such a wait:
// the reason each gives, its signal, and which waits it ends. The host's handler, the waits,
// the signal masks and the install read the table. The console reads a reason in one place,
// its one switch over Wake (console::key_event_of, console/terminal_device.cpp), which names
// it as the console's key event. A new reason: a Wake value and a row here, a case there.
#include <signal.h>

#include <cstddef>
#include <cstdint>

namespace host {

enum class Wake : std::uint8_t {
  key,        // an input byte came (InputEvent::byte); inside the host's waits: the
              // descriptor is ready
  timeout,    // nothing came within the time asked for
  break_key,  // the break signal arrived while waiting (or before the wait began)
  resize,     // the terminal's window changed size (SIGWINCH)
  resumed,    // the program was continued after a stop (SIGCONT)
  ended,      // the standard input has ended
  hangup,     // the terminal went away (hangup, EIO)
};

// Which waits a waking signal ends: wake_on_break every wait that a break must cut short (key
// reads, the cursor query's, the final wait for late answers, the record transfers');
// wake_on_changes the key reads only, where the console follows the terminal.
enum WakeOn : unsigned { wake_on_nothing = 0, wake_on_break = 1, wake_on_changes = 2 };

struct WakingSignal {
  Wake reason;
  int signal;
  unsigned ends;       // WakeOn bits
  bool with_terminal;  // installed only with a terminal (install_job_control_signals);
                       // otherwise from the console's start (install_break_signal)
};

// In the order a wait looks at their flags: the break first.
inline constexpr WakingSignal waking_signals[] = {
    {Wake::break_key, SIGINT, wake_on_break, false},
    {Wake::resize, SIGWINCH, wake_on_changes, true},
    {Wake::resumed, SIGCONT, wake_on_changes, true},
};
inline constexpr std::size_t waking_signal_count = sizeof waking_signals / sizeof waking_signals[0];

}  // namespace host
