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

constexpr int recorded_signals[] = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,  SIGTSTP,
                                    SIGCONT, SIGTTIN, SIGTTOU, SIGPIPE, SIGWINCH};
constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t recorded_count = sizeof recorded_signals / sizeof recorded_signals[0];

struct sigaction recorded_actions[recorded_count];
volatile sig_atomic_t dispositions_recorded = 0;

sigset_t recorded_set() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : recorded_signals) {
    sigaddset(&set, signal);
  }
  return set;
}

bool was_ignored(int signal) noexcept {
  for (std::size_t i = 0; i < recorded_count; ++i) {
    if (recorded_signals[i] == signal) {
      return recorded_actions[i].sa_handler == SIG_IGN;
    }
  }
  return false;
}

void on_ending_signal(int signal) {
  restore_at_ending();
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
  for (std::size_t i = 0; i < recorded_count; ++i) {
    sigaction(recorded_signals[i], nullptr, &recorded_actions[i]);
  }
  dispositions_recorded = 1;
}

void install_ending_signal_handlers() noexcept {
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  // Every recorded signal waits while the handler puts things back.
  action.sa_mask = recorded_set();
  for (const int signal : ending_signals) {
    if (!was_ignored(signal)) {
      sigaction(signal, &action, nullptr);
    }
  }
}

void restore_at_ending() noexcept {
  const sigset_t set = recorded_set();
  sigprocmask(SIG_BLOCK, &set, nullptr);
  if (dispositions_recorded) {
    for (std::size_t i = 0; i < recorded_count; ++i) {
      sigaction(recorded_signals[i], &recorded_actions[i], nullptr);
    }
  }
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
