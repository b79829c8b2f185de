// SPDX-License-Identifier: MIT
// A small program on the console library for the terminal tests: argv[1] picks what it does.
//
//   statement TEXT...   each TEXT as one statement ended by a line end
//   prompt TEXT         TEXT ended by end_write (no line end), then waits for one line
//   bytes HEX           one statement of the bytes given in hex (e.g. "41 08 07"), end_write
//   long N              one statement of N bytes 'a' 'b' ... 'z' 'a' ..., end_write
//   number              "? " then read_real and skip_line_end: shows "value=" and the value
//   lines N             N lines read with the editor: each shown as "[text]" and its length
//   wait-break          "ready", then waits (no key read) for a break to be pending, then
//                       writes "after": the break is acted on at that write. Shows "queued"
//                       once three typed keys wait unread.
//   overflow            "ready", then waits for a key and recurses without end: the stack
//                       overflows (SIGSEGV, handled on the alternate stack)
//   refuse-push SCENARIO...  SCENARIO with TIOCSTI refused, as kernels with
//                       dev.tty.legacy_tiocsti = 0 refuse it: keys read and not used are lost
//   job SCENARIO...     runs the driver with SCENARIO as a foreground job of its own process
//                       group, as a shell would (a session leader's own group is orphaned, and
//                       the kernel discards stop signals there); SIGUSR1 to this process sends
//                       SIGTSTP to the job, SIGUSR2 sends SIGCONT, SIGINT is passed on. When the
//                       job has ended, shows "left=N": the bytes still queued on the terminal's
//                       input, which the next program would read. Exits as the job did.
//
// Every run ends through the runtime: exit 0, a run-time error at 0000:0090, or a break.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "console/console.h"
#include "host/system_calls.h"
#include "host/terminal.h"
#include "runtime/runtime.h"
#include "tests/support/support.h"

namespace {

using namespace console;

constexpr runtime::ErrorLocation read_location{0x0000, 0x0090};

void show_line(const std::string& text) {
  write_string(standard_output, text, 0);
  write_line_end(standard_output);
}

void write_hex_bytes(const char* hex) {
  for (const char b : test_support::bytes_from_hex(hex))
    write_char(standard_output, static_cast<std::uint8_t>(b), 0);
  end_write(standard_output);
}

pid_t job = -1;

void forward(int signal) { kill(job, signal == SIGUSR1 ? SIGTSTP : signal == SIGUSR2 ? SIGCONT : signal); }

// What is left queued on the terminal's input, read without waiting.
std::size_t input_left() {
  termios saved{};
  tcgetattr(0, &saved);
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &raw);
  char bytes[256];
  const ssize_t got = read(0, bytes, sizeof bytes);
  tcsetattr(0, TCSANOW, &saved);
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

[[noreturn]] void run_as_job(char** argv) {
  job = fork();
  if (job == 0) {
    signal(SIGTTOU, SIG_IGN);
    setpgid(0, 0);
    tcsetpgrp(0, getpgrp());
    signal(SIGTTOU, SIG_DFL);
    execv("/proc/self/exe", argv);
    _exit(127);
  }
  setpgid(job, job);
  signal(SIGTTOU, SIG_IGN);
  tcsetpgrp(0, job);
  struct sigaction action {};
  action.sa_handler = forward;
  sigaction(SIGUSR1, &action, nullptr);
  sigaction(SIGUSR2, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  int status = 0;
  while (waitpid(job, &status, 0) != job) {
  }
  tcsetpgrp(0, getpgrp());
  const std::string left = "left=" + std::to_string(input_left()) + "\r\n";
  [[maybe_unused]] const ssize_t put = write(1, left.data(), left.size());
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

int refuse_push(int, const char*) {
  errno = EIO;
  return -1;
}

// Deep enough to overflow any stack; the volatile keeps the frames from being folded away.
int recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return frame[0];
  return recurse(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "job") == 0) {
    run_as_job(argv + 1);
  }
  if (argc > 2 && std::strcmp(argv[1], "refuse-push") == 0) {
    host::system_calls.push_input = refuse_push;
    ++argv;
    --argc;
  }
  runtime::program_start();
  console_start();
  const std::string scenario = argc > 1 ? argv[1] : "";

  if (scenario == "statement") {
    for (int i = 2; i < argc; ++i) show_line(argv[i]);
  } else if (scenario == "prompt" && argc > 2) {
    write_string(standard_output, argv[2], 0);
    end_write(standard_output);
    skip_line_end(standard_input);
  } else if (scenario == "bytes" && argc > 2) {
    write_hex_bytes(argv[2]);
  } else if (scenario == "long" && argc > 2) {
    const int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) write_char(standard_output, static_cast<std::uint8_t>('a' + i % 26), 0);
    end_write(standard_output);
  } else if (scenario == "number") {
    write_string(standard_output, "? ", 0);
    end_write(standard_output);
    const real48::Real48 x = read_real(standard_input);
    skip_line_end(standard_input);
    runtime::check_io_error(read_location);
    write_string(standard_output, "value=", 0);
    write_real(standard_output, x, 17, -1);
    write_line_end(standard_output);
  } else if (scenario == "lines" && argc > 2) {
    const int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
      // The line editor is standard input's transfer_op; the buffer holds text, CR, LF.
      standard_input.transfer_op(standard_input);
      std::string text(reinterpret_cast<const char*>(standard_input.buffer),
                       standard_input.buffer_end >= 2 ? standard_input.buffer_end - 2 : 0);
      standard_input.buffer_pos = standard_input.buffer_end;
      write_char(standard_output, '[', 0);
      write_string(standard_output, text, 0);
      write_string(standard_output, "] ", 0);
      write_string(standard_output, std::to_string(text.size()), 0);
      write_line_end(standard_output);
    }
  } else if (scenario == "overflow") {
    show_line("ready");
    read_key();
    show_line(std::to_string(recurse(0)));
  } else if (scenario == "wait-break") {
    // The break is held off until "ready" has passed its own break check, so that a break
    // sent once "ready" shows is always acted on at the write of "after".
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, nullptr);
    show_line("ready");
    sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
    const int tty = open("/dev/tty", O_RDONLY | O_CLOEXEC);
    bool queued_shown = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!console_state.break_pending.load() && std::chrono::steady_clock::now() < deadline) {
      int queued = 0;
      if (!queued_shown && tty >= 0 && ioctl(tty, FIONREAD, &queued) == 0 && queued >= 3) {
        show_line("queued");
        queued_shown = true;
      }
      std::this_thread::yield();
    }
    show_line("after");
  } else {
    show_line("unknown scenario");
    runtime::end_program(2);
  }
  runtime::end_program(0);
}
