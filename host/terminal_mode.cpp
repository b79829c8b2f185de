// SPDX-License-Identifier: MIT
// Raw mode and its restore: the terminal opened, its settings recorded and changed, put back at
// the end (and around a stop), and the one state record of the terminal side.
#include "host/terminal_state.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>

#include "host/process.h"
#include "host/retry.h"
#include "host/system_calls.h"

namespace host {

namespace {

// The terminal's settings while the program runs.
struct termios make_raw(const struct termios& original) noexcept {
  struct termios raw = original;
  // Input: CR stays 13 (no CR/LF translation), Ctrl-S and Ctrl-Q arrive as keys (no flow
  // control), all eight bits of a byte kept.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP);
  // Output: no processing, so LF only moves down; the console sends CR itself.
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // Local: keys one at a time and no echo (the editor echoes); no Ctrl-V or Ctrl-O handling;
  // signals stay on for the interrupt character (the break key) only. NOFLSH: the interrupt
  // character must not throw away output still on its way; the break discards input itself.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
  raw.c_lflag |= NOFLSH;
  // Control characters: Ctrl-\ and Ctrl-Z become ordinary keys; a read returns after one byte.
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

int set_settings(const struct termios& settings) noexcept {
  return retry_interrupted([&] { return system_calls.tcsetattr(terminal_state.in, TCSANOW, &settings); });
}

// Whether a change of the settings made from the background stops the process (SIGTTOU at its
// default action and not blocked) until the shell brings it back. Otherwise the kernel lets
// the change through, under the shell's feet.
bool background_change_stops() noexcept {
  struct sigaction now {};
  sigset_t blocked;
  if (system_calls.sigaction(SIGTTOU, nullptr, &now) != 0 || now.sa_handler != SIG_DFL ||
      system_calls.sigprocmask(SIG_BLOCK, nullptr, &blocked) != 0) {
    return false;
  }
  return sigismember(&blocked, SIGTTOU) == 0;
}

}  // namespace

TerminalState terminal_state;

void put_back_settings() noexcept {
  if (!terminal_state.settings_saved || !terminal_state.raw_active) {
    return;
  }
  sigset_t ttou;
  sigset_t before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  system_calls.sigprocmask(SIG_BLOCK, &ttou, &before);
  set_settings(terminal_state.saved);
  terminal_state.raw_active = 0;
  system_calls.sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool in_foreground() noexcept { return system_calls.tcgetpgrp(terminal_state.in) == system_calls.getpgrp(); }

void resume_raw_mode() noexcept {
  if (!terminal_state.settings_saved || terminal_state.restored_for_good) {
    return;
  }
  // Continued in the background (`bg`), the program learns of no later `fg` unless it stops
  // again: a shell continues a running job without SIGCONT. So the change is made anyway; the
  // kernel stops it with SIGTTOU, and the shell's `fg` continues it in the foreground, where
  // the change is made at last.
  if (!in_foreground() && !background_change_stops()) {
    return;
  }
  terminal_state.raw_active = 1;
  if (set_settings(terminal_state.raw) != 0) {
    terminal_state.raw_active = 0;  // an orphaned process group in the background: EIO
  }
}

ConsoleSetup open_console() noexcept {
  ConsoleSetup setup{};
  const int fd =
      retry_interrupted([] { return system_calls.open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC, 0); });
  if (fd < 0 || system_calls.tcgetattr(fd, &terminal_state.saved) < 0) {
    if (fd >= 0) {
      system_calls.close(fd);
    }
    return setup;
  }
  terminal_state.in = fd;
  terminal_state.out = fd;
  terminal_state.is_terminal = true;
  // The one environment variable read: a terminal that understands no escape sequence.
  const char* type = std::getenv("TERM");
  terminal_state.dumb = type != nullptr && std::strcmp(type, "dumb") == 0;
  setup.is_terminal = true;
  setup.dumb = terminal_state.dumb;
  terminal_state.raw = make_raw(terminal_state.saved);
  // Before the settings change: from here on every ending signal puts them back.
  install_ending_signal_handlers();
  terminal_state.settings_saved = 1;
  // Not held off here: started in the background, the program stops until it is brought to
  // the foreground, as every program that sets the terminal does.
  terminal_state.raw_active = 1;
  set_settings(terminal_state.raw);

  int queued = 0;
  if (system_calls.queued_input(fd, &queued) == 0 && queued > 0) {
    terminal_state.cooked_remaining = static_cast<std::size_t>(queued);
  }
  setup.window = console_window_size();
  setup.cursor = ask_cursor_position();
  setup.erase_char = terminal_state.saved.c_cc[VERASE];
  setup.kill_char = terminal_state.saved.c_cc[VKILL];
  return setup;
}

WindowSize console_window_size() noexcept {
  struct winsize size {};
  if (!terminal_state.is_terminal || system_calls.window_size(terminal_state.in, &size) != 0) {
    return {0, 0};
  }
  return {size.ws_row, size.ws_col};
}

void restore_terminal() noexcept {
  terminal_state.restored_for_good = 1;
  put_back_settings();
}

void reset_console_host() noexcept {
  release_waking_signals();
  if (terminal_state.is_terminal) {
    system_calls.close(terminal_state.in);
  }
  terminal_state = TerminalState{};  // the callbacks with the rest
}

}  // namespace host
