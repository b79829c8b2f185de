// SPDX-License-Identifier: MIT
// A tiny terminal program for the harness's own tests, in the manner of the real ones:
//   pty_probe cpr [ms]  raw mode, asks ESC [ 6 n, shows "CPR <row>;<col>" or "NO CPR" (exit 1)
//   pty_probe echo      raw mode, shows every key as <hex> until 'q', restores, exits 3
//   pty_probe raw-exit  raw mode, then exits 0 without restoring the terminal
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

termios saved;

void go_raw() {
  tcgetattr(0, &saved);
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &raw);
}

void restore() { tcsetattr(0, TCSANOW, &saved); }

void say(const std::string& text) { (void)!write(1, text.data(), text.size()); }

int cpr(int wait_ms) {
  go_raw();
  say("\x1b[6n");
  std::string reply;
  while (reply.empty() || reply.back() != 'R') {
    pollfd p{0, POLLIN, 0};
    char c;
    if (poll(&p, 1, wait_ms) <= 0 || read(0, &c, 1) != 1) break;
    reply += c;
  }
  int row = 0, col = 0;
  bool ok = std::sscanf(reply.c_str(), "\x1b[%d;%dR", &row, &col) == 2;
  say(ok ? "CPR " + std::to_string(row) + ";" + std::to_string(col) : std::string("NO CPR"));
  restore();
  return ok ? 0 : 1;
}

int echo() {
  go_raw();
  unsigned char c;
  while (read(0, &c, 1) == 1 && c != 'q') {
    char hex[8];
    std::snprintf(hex, sizeof hex, "<%02x>", c);
    say(hex);
  }
  restore();
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "cpr") return cpr(argc > 2 ? std::atoi(argv[2]) : 5000);
  if (mode == "echo") return echo();
  if (mode == "raw-exit") {
    go_raw();
    return 0;
  }
  return 2;
}
