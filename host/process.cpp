// SPDX-License-Identifier: MIT
#include "host/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "host/retry.h"
#include "host/signals.h"
#include "host/system_calls.h"
#include "host/terminal.h"

namespace host {
namespace {

// The dispositions learnt, in the order the signals were taken over, so that the few of a
// run without a terminal share a page. `slot_of` is indexed by signal number: its slot + 1,
// 0 for a signal never taken over. Only the changed ones are put back (not one that was
// ignored at start and left ignored).
struct Recorded {
  int signal;
  volatile sig_atomic_t changed;
  struct sigaction old;
};
Recorded recorded[NSIG];
volatile sig_atomic_t recorded_count = 0;
std::uint8_t slot_of[NSIG];
bool ending_handlers_installed = false;

// Large enough for the handler and the calls it makes; static, since nothing is allocated.
alignas(16) unsigned char alternate_stack[64 * 1024];

void put_back_dispositions() noexcept {
  for (int slot = 0; slot < recorded_count; ++slot) {
    if (recorded[slot].changed) {
      system_calls.sigaction(recorded[slot].signal, &recorded[slot].old, nullptr);
    }
  }
}

bool is_fault(int signal) noexcept {
  for (const int fault : fault_signals) {
    if (fault == signal) {
      return true;
    }
  }
  return false;
}

void on_ending_signal(int signal) {
  if (ignored_at_start(signal)) {
    return;  // in place only until the ignoring is put back
  }
  // An ending like any other: keys not used go back to the shell. Not after a fault, where
  // the program's own state can no longer be trusted: only the settings go back then.
  if (is_fault(signal)) {
    restore_after_signal();
  } else {
    restore_at_ending();
  }
  act_by_default(signal);
  // Only reached when the default action did not end the process (a swapped raise).
  exit_process(static_cast<std::uint8_t>(128 + signal));
}

void install_ending(int signal, const sigset_t& mask, bool on_alternate_stack) noexcept {
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  // Every handled signal waits while the handler puts things back.
  action.sa_mask = mask;
  action.sa_flags = on_alternate_stack ? SA_ONSTACK : 0;
  take_over_signal(signal, action);
}

}  // namespace

bool take_over_signal(int signal, const struct sigaction& action) noexcept {
  if (signal <= 0 || signal >= NSIG) {
    return false;
  }
  if (slot_of[signal] != 0) {
    Recorded& known = recorded[slot_of[signal] - 1];
    if (!known.changed) {
      return false;  // ignored at start: stays ignored
    }
    // Taken over before (a handler set again): the first recorded disposition stays.
    return system_calls.sigaction(signal, &action, nullptr) == 0;
  }
  const int slot = recorded_count;
  Recorded& entry = recorded[slot];
  entry.signal = signal;
  entry.changed = 0;
  slot_of[signal] = static_cast<std::uint8_t>(slot + 1);
  // Learnt and replaced in one call. The kernel stores the old disposition before any signal
  // can reach the new handler, so the handler can tell an ignored signal at once.
  if (system_calls.sigaction(signal, &action, &entry.old) != 0) {
    slot_of[signal] = 0;
    return false;
  }
  recorded_count = slot + 1;
  if (entry.old.sa_handler == SIG_IGN) {
    // Ignored at start (nohup, a background job of a script): it stays ignored. A signal
    // that came meanwhile met a handler that did nothing.
    system_calls.sigaction(signal, &entry.old, nullptr);
    return false;
  }
  entry.changed = 1;
  return true;
}

bool ignored_at_start(int signal) noexcept {
  if (signal <= 0 || signal >= NSIG || slot_of[signal] == 0) {
    return false;
  }
  return recorded[slot_of[signal] - 1].old.sa_handler == SIG_IGN;
}

void ignore_file_size_signal() noexcept {
  // A write past the file-size limit then fails with EFBIG, which the file layer reports.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  take_over_signal(SIGXFSZ, ignore);  // false when ignored already: nothing to put back
}

void install_alternate_signal_stack() noexcept {
  static bool installed = false;
  if (installed) {
    return;
  }
  installed = true;
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  system_calls.sigaltstack(&stack, nullptr);
}

void install_ending_signal_handlers() noexcept {
  if (ending_handlers_installed) {
    return;
  }
  ending_handlers_installed = true;
  install_alternate_signal_stack();
  const sigset_t mask = handled_signal_set();
  for (const int signal : ending_signals) install_ending(signal, mask, false);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) install_ending(signal, mask, false);
  for (const int signal : fault_signals) install_ending(signal, mask, true);
}

void restore_at_ending() noexcept {
  const sigset_t set = handled_signal_set();
  system_calls.sigprocmask(SIG_BLOCK, &set, nullptr);
  settle_console_input();
  put_back_dispositions();
  restore_terminal();
}

void restore_after_signal() noexcept {
  const sigset_t set = handled_signal_set();
  system_calls.sigprocmask(SIG_BLOCK, &set, nullptr);
  put_back_dispositions();
  restore_terminal();
}

void write_report(const char* bytes, std::size_t count) noexcept {
  // Around the seam on purpose (a named exception of host/system_calls.h): the report must
  // get out even while a test has the table's write faked.
  const auto report_to = [bytes, count](int fd) {
    return write_whole([fd](const void* from, std::size_t left) { return ::write(fd, from, left); }, bytes,
                       count);
  };
  // Lost on fd 1 (a full disk, a closed pipe): the whole line on fd 2 instead.
  if (report_to(1).error != 0) {
    report_to(2);
  }
}

void exit_process(std::uint8_t code) noexcept {
  system_calls.exit(code);
  // Around the seam on purpose (a named exception of host/system_calls.h): a swapped exit
  // returns, and this function must not.
  ::_exit(code);
}

}  // namespace host
