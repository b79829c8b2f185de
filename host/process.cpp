#include "host/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "host/terminal.h"

namespace host {
namespace {

void exit_call(int status) { ::_exit(status); }
int raise_call(int signal) { return ::raise(signal); }

// The signals whose default action ends the process, handled so that the terminal goes back
// first. The real-time ones are added at run time (SIGRTMIN is not a constant).
constexpr int ending_signals[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE, SIGALRM,   SIGUSR1,
                                  SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,
                                  SIGSTKFLT};
// Faults: handled on the alternate stack, since the ordinary one may be what overflowed.
constexpr int fault_signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP};
// Changed by the console (or ignored here), recorded and put back as well.
constexpr int console_signals[] = {SIGINT, SIGTSTP, SIGCONT, SIGTTIN, SIGTTOU, SIGWINCH, SIGXFSZ};

// Indexed by signal number.
struct sigaction recorded_actions[NSIG];
bool recorded[NSIG];
volatile sig_atomic_t dispositions_recorded = 0;

// Large enough for the handler and the calls it makes; static, since nothing is allocated.
alignas(16) unsigned char alternate_stack[64 * 1024];

template <typename F>
void for_each_recorded_signal(F f) noexcept {
  for (const int signal : ending_signals) f(signal);
  for (const int signal : fault_signals) f(signal);
  for (const int signal : console_signals) f(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) f(signal);
}

sigset_t recorded_set() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for_each_recorded_signal([&set](int signal) { sigaddset(&set, signal); });
  return set;
}

bool was_ignored(int signal) noexcept {
  return recorded[signal] && recorded_actions[signal].sa_handler == SIG_IGN;
}

void put_back_dispositions() noexcept {
  if (dispositions_recorded) {
    for (int signal = 1; signal < NSIG; ++signal) {
      if (recorded[signal]) {
        sigaction(signal, &recorded_actions[signal], nullptr);
      }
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
  // An ending like any other: keys not used go back to the shell. Not after a fault, where
  // the program's own state can no longer be trusted: only the settings go back then.
  if (is_fault(signal)) {
    restore_after_signal();
  } else {
    restore_at_ending();
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  process_calls.raise(signal);
  // Only reached when the default action did not end the process (a swapped raise).
  process_calls.exit(128 + signal);
  ::_exit(128 + signal);
}

void install_ending(int signal, const sigset_t& mask, bool on_alternate_stack) noexcept {
  if (was_ignored(signal)) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  // Every recorded signal waits while the handler puts things back.
  action.sa_mask = mask;
  action.sa_flags = on_alternate_stack ? SA_ONSTACK : 0;
  sigaction(signal, &action, nullptr);
}

}  // namespace

ProcessCalls real_process_calls() noexcept { return {exit_call, raise_call}; }

ProcessCalls process_calls = real_process_calls();

void ensure_standard_descriptors() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
      continue;
    }
    // The lower descriptors are open by now, so the lowest free one is `fd`.
    int opened;
    do {
      opened = open("/dev/null", O_RDWR);
    } while (opened < 0 && errno == EINTR);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

void record_signal_dispositions() noexcept {
  for_each_recorded_signal([](int signal) {
    sigaction(signal, nullptr, &recorded_actions[signal]);
    recorded[signal] = true;
  });
  dispositions_recorded = 1;
}

void install_ending_signal_handlers() noexcept {
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  terminal_calls.sigaltstack(&stack, nullptr);
  const sigset_t mask = recorded_set();
  for (const int signal : ending_signals) install_ending(signal, mask, false);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) install_ending(signal, mask, false);
  for (const int signal : fault_signals) install_ending(signal, mask, true);
  // A write past the file-size limit then fails with EFBIG, which the file layer reports.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

void restore_at_ending() noexcept {
  const sigset_t set = recorded_set();
  sigprocmask(SIG_BLOCK, &set, nullptr);
  settle_console_input();
  put_back_dispositions();
  restore_terminal();
}

void restore_after_signal() noexcept {
  const sigset_t set = recorded_set();
  sigprocmask(SIG_BLOCK, &set, nullptr);
  put_back_dispositions();
  restore_terminal();
}

void write_standard_output(const char* bytes, std::size_t count) noexcept {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(1, bytes + done, count - done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return;
    }
    done += static_cast<std::size_t>(put);
  }
}

void exit_process(std::uint8_t code) noexcept {
  process_calls.exit(code);
  ::_exit(code);
}

}  // namespace host
