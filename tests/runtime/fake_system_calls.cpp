// SPDX-License-Identifier: MIT
#include "fake_system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace fake {
namespace {

// The descriptor open returns without a script step; a scripted success returns the step's limit
// instead.
constexpr int default_fd = 10;

// Steps are queued per kind of call and used up in order. When none is left, step keeps its old
// contents and the caller goes on with its normal behaviour.
bool next_step(Call call, Step& step) {
  auto& queue = state.script[static_cast<int>(call)];
  if (queue.empty()) {
    return false;
  }
  step = queue.front();
  queue.pop_front();
  return true;
}

int fake_open(const char* path, int flags, mode_t permissions) {
  state.log.push_back("open");
  state.last_open_path = path;
  state.last_open_flags = flags;
  state.last_open_permissions = permissions;
  Step step;
  long fd = default_fd;
  // A script step comes before the existence checks, so a scripted success opens even a file that
  // would otherwise give ENOENT or EEXIST.
  if (next_step(Call::open, step)) {
    if (step.error != 0) {
      errno = step.error;
      return -1;
    }
    fd = step.limit;
  } else if ((flags & O_CREAT) == 0 && !state.exists) {
    errno = ENOENT;
    return -1;
  } else if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0 && state.exists) {
    errno = EEXIST;
    return -1;
  }
  if (!state.exists) {
    state.exists = true;
    state.content.clear();
    // Octal 0100000 marks a regular file; only the nine permission bits are kept, and no umask is
    // applied. fake_fstat reports this mode.
    state.mode = 0100000u | (permissions & 0777u);
  }
  state.position = 0;
  if ((flags & O_TRUNC) != 0) {
    state.content.clear();
  }
  return static_cast<int>(fd);
}

ssize_t read_content(Call call, void* buffer, std::size_t count) {
  Step step;
  if (next_step(call, step)) {
    if (step.error != 0) {
      errno = step.error;
      return -1;
    }
    // The limit cuts the transfer short: a read of 100 with limit 3 delivers at most 3 bytes, and
    // limit 0 looks like the end of the file.
    count = std::min(count, static_cast<std::size_t>(step.limit));
  }
  // Taking the smaller value first keeps the unsigned subtraction from wrapping when the position
  // lies past the end: size 4 and position 10 give 0.
  const std::size_t left = state.content.size() - std::min(state.position, state.content.size());
  count = std::min(count, left);
  std::copy_n(state.content.begin() + static_cast<long>(state.position), count,
              static_cast<std::uint8_t*>(buffer));
  state.position += count;
  return static_cast<ssize_t>(count);
}

ssize_t write_content(Call call, const void* buffer, std::size_t count) {
  Step step;
  if (next_step(call, step)) {
    if (step.error != 0) {
      errno = step.error;
      return -1;
    }
    count = std::min(count, static_cast<std::size_t>(step.limit));
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  // A write past the end grows the content and zero-fills the gap: size 4, position 6 and 2 bytes
  // give size 8 with bytes 4 and 5 zero.
  if (state.content.size() < state.position + count) {
    state.content.resize(state.position + count);
  }
  std::copy_n(bytes, count, state.content.begin() + static_cast<long>(state.position));
  state.position += count;
  return static_cast<ssize_t>(count);
}

ssize_t fake_read(int, void* buffer, std::size_t count) {
  state.log.push_back("read " + std::to_string(count));
  return read_content(Call::read, buffer, count);
}

ssize_t fake_write(int, const void* buffer, std::size_t count) {
  state.log.push_back("write " + std::to_string(count));
  return write_content(Call::write, buffer, count);
}

// At an offset, the position left as it was.
template <typename Transfer>
ssize_t at_offset(off_t offset, Transfer transfer) {
  // The transfer works at state.position, so the offset is placed there and the old position put
  // back, after a scripted error too, since that returns -1 normally.
  const std::size_t position = state.position;
  state.position = static_cast<std::size_t>(offset);
  const ssize_t result = transfer();
  state.position = position;
  return result;
}

ssize_t fake_pread(int, void* buffer, std::size_t count, off_t offset) {
  state.log.push_back("pread " + std::to_string(count) + " at " + std::to_string(offset));
  return at_offset(offset, [&] { return read_content(Call::pread, buffer, count); });
}

ssize_t fake_pwrite(int, const void* buffer, std::size_t count, off_t offset) {
  state.log.push_back("pwrite " + std::to_string(count) + " at " + std::to_string(offset));
  return at_offset(offset, [&] { return write_content(Call::pwrite, buffer, count); });
}

int fake_fsync(int fd) {
  state.log.push_back("fsync " + std::to_string(fd));
  Step step;
  // A step without an error is used up and the call succeeds, so a script can let early calls pass
  // and fail a later one.
  if (next_step(Call::fsync, step) && step.error != 0) {
    errno = step.error;
    return -1;
  }
  return 0;
}

int fake_close(int fd) {
  state.log.push_back("close " + std::to_string(fd));
  Step step;
  if (next_step(Call::close, step) && step.error != 0) {
    errno = step.error;
    return -1;
  }
  return 0;
}

int fake_fstat(int, struct stat* status) {
  Step step;
  if (next_step(Call::fstat, step) && step.error != 0) {
    errno = step.error;
    return -1;
  }
  *status = {};
  status->st_mode = static_cast<mode_t>(state.mode);
  status->st_size = static_cast<off_t>(state.content.size());
  return 0;
}

int fake_ftruncate(int fd, off_t length) {
  state.log.push_back("ftruncate " + std::to_string(fd) + " " + std::to_string(length));
  Step step;
  if (next_step(Call::ftruncate, step) && step.error != 0) {
    errno = step.error;
    return -1;
  }
  state.content.resize(static_cast<std::size_t>(length));
  return 0;
}

off_t fake_lseek(int, off_t offset, int whence) {
  if (whence == SEEK_SET) {
    state.position = static_cast<std::size_t>(offset);
  } else if (whence == SEEK_CUR) {
    state.position = static_cast<std::size_t>(static_cast<off_t>(state.position) + offset);
  }
  return static_cast<off_t>(state.position);
}

int fake_fcntl(int fd, int command, int) {
  // Answered before the log and the script: O_NONBLOCK is reported as set, and only other commands
  // leave a trace or can fail.
  if (command == F_GETFL) {
    return O_WRONLY | O_NONBLOCK;
  }
  state.log.push_back("fcntl " + std::to_string(fd) + (command == F_SETFL ? " F_SETFL" : " other"));
  Step step;
  if (next_step(Call::fcntl, step) && step.error != 0) {
    errno = step.error;
    return -1;
  }
  return 0;
}

}  // namespace

Host state;

// The old table is saved before any entry changes. state is reset here, so a test must fill its
// script and content after constructing this.
Installed::Installed() : saved_(host::system_calls) {
  state = Host{};
  host::SystemCalls& calls = host::system_calls;
  calls.open = fake_open;
  calls.read = fake_read;
  calls.write = fake_write;
  calls.pread = fake_pread;
  calls.pwrite = fake_pwrite;
  calls.fsync = fake_fsync;
  calls.close = fake_close;
  calls.fstat = fake_fstat;
  calls.ftruncate = fake_ftruncate;
  calls.lseek = fake_lseek;
  calls.fcntl = fake_fcntl;
}

// Only the table is put back; state stays, so the log can still be read afterwards.
Installed::~Installed() { host::system_calls = saved_; }

}  // namespace fake
