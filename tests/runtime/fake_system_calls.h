// SPDX-License-Identifier: MIT
#pragma once
// A scripted stand-in for host::system_calls: one in-memory file, and per call a queue of
// what the next calls do (fail with an errno, move at most n bytes, return a given fd).
// Calls beyond the script succeed in full. Every call that acts is logged; the queries
// (fstat, lseek, fcntl F_GETFL) are not.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/files.h"

namespace fake {

enum class Call { open, read, write, pread, pwrite, fsync, close, fstat, ftruncate, fcntl, count };

struct Step {
  int error = 0;    // nonzero: the call fails with this errno
  long limit = -1;  // read/write: move at most this many bytes; open: the fd to return
};

inline Step fails(int error) { return Step{error, -1}; }
inline Step moves(long count) { return Step{0, count}; }
inline Step gives_fd(long fd) { return Step{0, fd}; }

struct Host {
  std::vector<std::uint8_t> content;  // the one file
  bool exists = true;                 // false: an open without O_CREAT gives ENOENT
  unsigned mode = 0100644;            // st_mode that fstat gives: a regular file, rw-r--r--
  std::size_t position = 0;
  std::deque<Step> script[static_cast<int>(Call::count)];  // indexed by Call
  // "open", "read 6", "write 6", "pread 6 at 0", "pwrite 4 at 0", "fsync 10", "close 10", "ftruncate 10 6", "fcntl 10 F_SETFL"
  std::vector<std::string> log;
  int last_open_flags = 0;
  unsigned last_open_permissions = 0;
  std::string last_open_path;
};

// The fake in use; reset by Installed.
extern Host state;

// Swaps the fake in for its lifetime.
class Installed {
 public:
  Installed();
  ~Installed();
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;

 private:
  host::SystemCalls saved_;
};

inline void script(Call call, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    state.script[static_cast<int>(call)].push_back(step);
  }
}

}  // namespace fake
