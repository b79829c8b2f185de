#include "host/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "host/terminal.h"

namespace host {
namespace {

int open_call(const char* path, int flags, mode_t permissions) {
  return ::open(path, flags, permissions);
}
ssize_t read_call(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }
ssize_t write_call(int fd, const void* buffer, std::size_t count) {
  return ::write(fd, buffer, count);
}
int fsync_call(int fd) { return ::fsync(fd); }
int close_call(int fd) { return ::close(fd); }

// Handles whose file had bytes written to it since its open: those are flushed at close.
// One bit per possible 16-bit handle (8 KiB).
constexpr std::size_t handle_limit = 65536;
std::uint8_t written_handles[handle_limit / 8];

void mark_written(std::uint16_t handle, bool written) noexcept {
  const auto bit = static_cast<std::uint8_t>(1u << (handle % 8));
  if (written) {
    written_handles[handle / 8] |= bit;
  } else {
    written_handles[handle / 8] &= static_cast<std::uint8_t>(~bit);
  }
}

bool was_written(std::uint16_t handle) noexcept {
  return (written_handles[handle / 8] >> (handle % 8)) & 1u;
}

// Linux gives ENOENT for a missing file and for a missing directory on its way alike; the
// second is "path not found" (3). Told apart by looking for the directory part of the name.
bool directory_part_missing(const char* name) noexcept {
  char directory[4096];  // PATH_MAX; a longer name keeps ENOENT's meaning
  std::size_t last_slash = 0;
  bool has_slash = false;
  std::size_t length = 0;
  for (; name[length] != '\0'; ++length) {
    if (length >= sizeof directory - 1) {
      return false;
    }
    if (name[length] == '/') {
      last_slash = length;
      has_slash = true;
    }
  }
  if (!has_slash) {
    return false;  // the current directory
  }
  const std::size_t kept = last_slash == 0 ? 1 : last_slash;  // "/x" lies in "/"
  for (std::size_t i = 0; i < kept; ++i) {
    directory[i] = name[i];
  }
  directory[kept] = '\0';
  int fd;
  do {
    fd = system_calls.open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    system_calls.close(fd);
    return false;
  }
  return errno == ENOENT || errno == ENOTDIR;
}

OpenResult open_with_flags(const char* name, int flags) noexcept {
  constexpr mode_t normal_attributes = 0666;  // the umask takes off what the user wants off
  int fd;
  do {
    fd = system_calls.open(name, flags | O_CLOEXEC, normal_attributes);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT && directory_part_missing(name)) {
      return {0, file_error_number(ENOTDIR, FileStep::open)};
    }
    return {0, file_error_number(error, FileStep::open)};
  }
  if (static_cast<unsigned>(fd) >= handle_limit) {
    system_calls.close(fd);
    return {0, file_error_number(EMFILE, FileStep::open)};
  }
  const auto handle = static_cast<std::uint16_t>(fd);
  mark_written(handle, false);
  return {handle, 0};
}

}  // namespace

SystemCalls real_system_calls() noexcept {
  return {open_call, read_call, write_call, fsync_call, close_call};
}

SystemCalls system_calls = real_system_calls();

std::uint16_t file_error_number(int error, FileStep step) noexcept {
  switch (error) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return 5;
    case EROFS:
      return 150;  // write-protected
    case ENXIO:
    case ENODEV:
      return 152;  // drive not ready
    case EIO:
      return step == FileStep::read ? 161 : 160;  // read fault, write fault
    default:
      return 162;  // general failure
  }
}

OpenResult open_file(const char* name, std::uint8_t access) noexcept {
  int flags;
  switch (access) {
    case 0:
      flags = O_RDONLY;
      break;
    case 1:
      flags = O_WRONLY;
      break;
    case 2:
      flags = O_RDWR;
      break;
    default:
      return {0, file_error_number(EINVAL, FileStep::open)};
  }
  return open_with_flags(name, flags);
}

OpenResult create_file(const char* name) noexcept {
  return open_with_flags(name, O_RDWR | O_CREAT | O_TRUNC);
}

TransferResult read_file(std::uint16_t handle, void* buffer, std::uint16_t count) noexcept {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::uint16_t done = 0;
  while (done < count) {
    wait_for_transfer(handle, POLLIN);  // a FIFO, socket or device: a break ends the wait
    const ssize_t got = system_calls.read(handle, bytes + done, count - done);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return {done, file_error_number(errno, FileStep::read)};
    }
    if (got == 0) {
      break;  // end of file
    }
    done = static_cast<std::uint16_t>(done + got);
  }
  return {done, 0};
}

TransferResult write_file(std::uint16_t handle, const void* buffer, std::uint16_t count) noexcept {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::uint16_t done = 0;
  while (done < count) {
    wait_for_transfer(handle, POLLOUT);  // a FIFO, socket or device: a break ends the wait
    const ssize_t put = system_calls.write(handle, bytes + done, count - done);
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == ENOSPC || errno == EDQUOT) {
        break;  // a full disk is a short count, not a failure
      }
      return {done, file_error_number(errno, FileStep::write)};
    }
    if (put == 0) {
      break;  // no progress: as full as a disk can be
    }
    done = static_cast<std::uint16_t>(done + put);
    mark_written(handle, true);
  }
  return {done, 0};
}

std::uint16_t close_file(std::uint16_t handle) noexcept {
  std::uint16_t error = 0;
  if (was_written(handle)) {
    int result;
    do {
      result = system_calls.fsync(handle);
    } while (result < 0 && errno == EINTR);
    // EINVAL and EROFS here mean a file that cannot be synchronised (a pipe, a device):
    // there is nothing further to flush.
    if (result < 0 && errno != EINVAL && errno != EROFS) {
      error = file_error_number(errno, FileStep::close);
    }
    mark_written(handle, false);
  }
  // Closed once only: after an error, even EINTR, the descriptor is already released.
  if (system_calls.close(handle) < 0 && errno != EINTR && error == 0) {
    error = file_error_number(errno, FileStep::close);
  }
  return error;
}

}  // namespace host
