// SPDX-License-Identifier: MIT
#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/descriptors.h"
#include "host/retry.h"
#include "host/terminal.h"

namespace host {

using namespace error_numbers;

namespace {

// What is known of each possible 16-bit handle, one byte each, so that the few handles a
// run uses share one page.
constexpr std::size_t handle_limit = 65536;
enum HandleSet : std::uint8_t {
  // Bytes were written to the file since its open: it is flushed at close.
  written_handles = 1,
  // A regular file opened by a create: the close cuts it to the position the writes reached.
  created_handles = 2,
  // A regular file (or directory) by the fstat of its open: its transfers never wait, so
  // nothing asks again what it is.
  never_waiting_handles = 4,
  // A regular file by the fstat of its open: a failed record write puts the old bytes back.
  regular_handles = 8,
};
std::uint8_t handle_flags[handle_limit];

// The bytes a record write is about to overwrite, read just before it, so that a write that
// fails or comes up short can put them back (a record is at most 65535 bytes).
std::uint8_t old_bytes[65535];

void mark(HandleSet set, std::uint16_t handle, bool member) noexcept {
  if (member) {
    handle_flags[handle] |= set;
  } else {
    handle_flags[handle] &= static_cast<std::uint8_t>(~set);
  }
}

bool is_member(HandleSet set, std::uint16_t handle) noexcept { return (handle_flags[handle] & set) != 0; }

void mark_written(std::uint16_t handle, bool written) noexcept { mark(written_handles, handle, written); }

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
  const int fd =
      retry_interrupted([&] { return system_calls.open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC, 0); });
  if (fd >= 0) {
    close_descriptor(fd);
    return false;
  }
  return errno == ENOENT || errno == ENOTDIR;
}

int open_retrying(const char* name, int flags) noexcept {
  constexpr mode_t normal_attributes = 0666;  // the umask takes off what the user wants off
  return retry_interrupted([&] { return system_calls.open(name, flags | O_CLOEXEC, normal_attributes); });
}

OpenResult open_failure(const char* name, int error) noexcept {
  if (error == ENOENT && directory_part_missing(name)) {
    return {0, file_error_number(ENOTDIR, FileStep::open)};
  }
  return {0, file_error_number(error, FileStep::open)};
}

OpenResult refuse(int fd, int error) noexcept {
  close_descriptor(fd);
  return {0, file_error_number(error, FileStep::open)};
}

// The checks every opened descriptor passes, then its handle. `existing_for_writing`: a file
// that was there before, opened for writing, which its mode may forbid; `created`: opened by
// a create, cut at once to `first_record` bytes and to length at its close when it is a
// regular file.
OpenResult take_descriptor(const char* name, int fd, bool existing_for_writing, bool created,
                           std::uint16_t first_record) noexcept {
  if (static_cast<unsigned>(fd) >= handle_limit) {
    return refuse(fd, EMFILE);
  }
  struct stat status {};
  if ((existing_for_writing || created) && system_calls.fstat(fd, &status) < 0) {
    return refuse(fd, errno);
  }
  // The read-only attribute holds for root too, as rm treats a write-protected file.
  if (existing_for_writing && (status.st_mode & 0222) == 0) {
    return refuse(fd, EACCES);
  }
  if (created && S_ISFIFO(status.st_mode)) {
    // Opened for reading and writing, a FIFO has the program itself as its reader: written
    // bytes would be thrown away. Only a real reader may take them.
    close_descriptor(fd);
    fd = retry_interrupted([&] { return system_calls.open(name, O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0); });
    if (fd < 0) {
      return open_failure(name, errno);  // ENXIO when nobody reads: error_drive_not_ready
    }
    if (static_cast<unsigned>(fd) >= handle_limit) {
      return refuse(fd, EMFILE);
    }
    const int flags = system_calls.fcntl(fd, F_GETFL, 0);
    if (flags < 0 || system_calls.fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
      return refuse(fd, errno);
    }
  }
  // Without the fstat (opened for reading only) the transfer's wait asks for itself.
  const bool status_known = existing_for_writing || created;
  const bool regular = status_known && S_ISREG(status.st_mode);
  // Records behind the first would outlive a run killed before its close: they go now, and
  // the old first record stays readable until the new one overwrites it. Last of the checks,
  // so that a create that fails cuts nothing.
  if (created && regular && status.st_size > first_record &&
      retry_interrupted([&] { return system_calls.ftruncate(fd, first_record); }) < 0) {
    return refuse(fd, errno);
  }
  const auto handle = static_cast<std::uint16_t>(fd);
  mark_written(handle, false);
  mark(created_handles, handle, created && regular);
  mark(regular_handles, handle, regular);
  mark(never_waiting_handles, handle, regular || (status_known && S_ISDIR(status.st_mode)));
  return {handle, 0};
}

// Sets the file's length to the position the writes reached, then the flush follows.
std::uint16_t cut_at_position(std::uint16_t handle) noexcept {
  const off_t end = system_calls.lseek(handle, 0, SEEK_CUR);
  if (end < 0) {
    return file_error_number(errno, FileStep::close);
  }
  const int result = retry_interrupted([&] { return system_calls.ftruncate(handle, end); });
  if (result < 0 && errno != EINVAL) {
    return file_error_number(errno, FileStep::close);
  }
  return 0;
}

// Where a record write starts and how many old bytes lay there; `kept` false when they could
// not be read (not a regular file, or one opened for writing only): nothing is put back then.
struct OldRecord {
  bool kept;
  off_t at;
  std::size_t count;  // fewer than the record when the file ended inside it
};

OldRecord keep_old_bytes(std::uint16_t handle, std::size_t count) noexcept {
  if (!is_member(regular_handles, handle)) {
    return {false, 0, 0};
  }
  const off_t at = system_calls.lseek(handle, 0, SEEK_CUR);
  if (at < 0) {
    return {false, 0, 0};
  }
  // Fewer bytes where the file ends inside the record.
  const TransferCount got = read_all_at(handle, old_bytes, count, at);
  if (got.error != 0) {
    return {false, 0, 0};
  }
  return {true, at, got.count};
}

// After a write that moved `done` bytes and then failed or stopped short: the bytes it
// overwrote back as they were, the length it added taken off, the position back at the
// record's start. A failure here leaves nothing more to try: the write's error stands.
void put_back_old_bytes(std::uint16_t handle, const OldRecord& old, std::size_t done) noexcept {
  const std::size_t overwritten = done < old.count ? done : old.count;
  std::size_t put = 0;
  write_whole(
      [&](const void* from, std::size_t left) {
        const ssize_t n = system_calls.pwrite(handle, from, left, old.at + static_cast<off_t>(put));
        put += n > 0 ? static_cast<std::size_t>(n) : 0;
        return n;
      },
      old_bytes, overwritten);
  if (done > old.count) {
    retry_interrupted([&] { return system_calls.ftruncate(handle, old.at + static_cast<off_t>(old.count)); });
  }
  system_calls.lseek(handle, old.at, SEEK_SET);
  if (old.at == 0) {
    // Nothing new is in the file: its close must not cut the old first record away.
    mark(created_handles, handle, false);
  }
}

// The record's bytes at the current position, through the one write-all loop.
TransferResult write_record_bytes(std::uint16_t handle, const unsigned char* bytes,
                                  std::uint16_t count) noexcept {
  const WholeWrite written = write_whole(
      [handle](const void* from, std::size_t left) {
        if (!is_member(never_waiting_handles, handle)) {
          wait_for_transfer(handle, POLLOUT);  // a FIFO, socket or device: a break ends the wait
        }
        return system_calls.write(handle, from, left);
      },
      bytes, count);
  if (written.count > 0) {
    mark_written(handle, true);
  }
  const auto done = static_cast<std::uint16_t>(written.count);
  if (written.error == 0 || is_disk_full(written.error)) {
    return {done, 0};  // a full disk: a short count, not a failure
  }
  return {done, file_error_number(written.error, FileStep::write)};
}

}  // namespace

std::uint16_t file_error_number(int error, FileStep step) noexcept {
  if (is_disk_full(error)) {
    // Bytes that did not fit: the disk is full (at an open, a general failure).
    return step == FileStep::write || step == FileStep::close ? error_disk_full : error_general_failure;
  }
  switch (error) {
    case ENOENT:
      return error_file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return error_path_not_found;
    case EMFILE:
    case ENFILE:
      return error_no_free_handle;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return error_access_denied;
    case EROFS:
      return error_write_protected;
    case ENXIO:
    case ENODEV:
      return error_drive_not_ready;
    case EIO:
      return step == FileStep::read ? error_read_fault : error_write_fault;
    default:
      return error_general_failure;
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
  const int fd = open_retrying(name, flags);
  if (fd < 0) {
    return open_failure(name, errno);
  }
  return take_descriptor(name, fd, flags != O_RDONLY, false, 0);
}

OpenResult create_file(const char* name, std::uint16_t record_size) noexcept {
  // The existing file first, opened without cutting it. Only when there is none is one made,
  // exclusively, so that a file is taken as just made only when this call made it. A name
  // that is a link to a missing file fails both ways: then the link's target is made.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = open_retrying(name, O_RDWR);
    if (fd >= 0) {
      return take_descriptor(name, fd, true, true, record_size);
    }
    if (errno != ENOENT) {
      return open_failure(name, errno);
    }
    fd = open_retrying(name, attempt == 0 ? O_RDWR | O_CREAT | O_EXCL : O_RDWR | O_CREAT);
    if (fd >= 0) {
      return take_descriptor(name, fd, false, true, record_size);
    }
    if (errno != EEXIST) {
      return open_failure(name, errno);
    }
  }
  return {0, file_error_number(EEXIST, FileStep::open)};
}

TransferResult read_file(std::uint16_t handle, void* buffer, std::uint16_t count) noexcept {
  const WholeRead got = read_whole(
      [handle](void* into, std::size_t, std::size_t left) {
        if (!is_member(never_waiting_handles, handle)) {
          wait_for_transfer(handle, POLLIN);  // a FIFO, socket or device: a break ends the wait
        }
        return system_calls.read(handle, into, left);
      },
      buffer, count);
  const auto done = static_cast<std::uint16_t>(got.count);  // fewer than count: the end of the file
  return {done, got.error == 0 ? std::uint16_t{0} : file_error_number(got.error, FileStep::read)};
}

TransferResult write_file(std::uint16_t handle, const void* buffer, std::uint16_t count) noexcept {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  const OldRecord old = keep_old_bytes(handle, count);
  const TransferResult result = write_record_bytes(handle, bytes, count);
  if ((result.error != 0 || result.count < count) && old.kept && result.count > 0) {
    put_back_old_bytes(handle, old, result.count);
  }
  return result;
}

std::uint16_t close_file(std::uint16_t handle) noexcept {
  std::uint16_t error = 0;
  if (is_member(created_handles, handle)) {
    error = cut_at_position(handle);
    mark(created_handles, handle, false);
    mark_written(handle, true);  // the new length must reach the disk too
  }
  if (is_member(written_handles, handle)) {
    // A file that cannot be synchronised (a pipe, a device) has nothing further to flush.
    const int flushed = flush_to_disk(handle);
    if (flushed != 0 && error == 0) {
      error = file_error_number(flushed, FileStep::close);
    }
    mark_written(handle, false);
  }
  // Closed once only: after an error, even EINTR, the descriptor is already released.
  const int closed = close_descriptor(handle);
  if (closed != 0 && error == 0) {
    error = file_error_number(closed, FileStep::close);
  }
  return error;
}

}  // namespace host
