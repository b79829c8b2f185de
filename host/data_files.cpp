// SPDX-License-Identifier: MIT
// Whole data files on Linux: see data_files.h.
#include "host/data_files.h"
#include "host/process.h"
#include "host/retry.h"
#include "host/signals.h"
#include "host/system_calls.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {
namespace {

// Every open here adds O_CLOEXEC, so a program started later by exec does not inherit the
// descriptor. The mode is 0 because these flags never include O_CREAT.
DescriptorResult open_with(const char* path, int flags) {
  const int fd = retry_interrupted([&] { return system_calls.open(path, flags | O_CLOEXEC, 0); });
  if (fd >= 0) return {fd, 0};
  return {-1, errno};
}

// Reads errno, so it must come straight after the stat call with no other call between. On failure
// st is not read, since the kernel may not have filled it; all the other facts are then zero or
// false.
FileFacts facts_of(int result, const struct stat& st) {
  if (result != 0) return {errno, false, false, 0, 0, 0, 0, 0, 0};
  return {0,
          S_ISREG(st.st_mode),
          S_ISDIR(st.st_mode),
          static_cast<unsigned>(st.st_mode & 07777),
          static_cast<std::uint64_t>(st.st_size),
          static_cast<unsigned>(st.st_uid),
          static_cast<unsigned>(st.st_gid),
          static_cast<std::uint64_t>(st.st_dev),
          static_cast<std::uint64_t>(st.st_ino)};
}

// The folder part of path, with its slash ("" for a bare name): length of the prefix.
std::size_t folder_length(const char* path) {
  // For "/a/b.txt" this gives 3 ("/a/"), for "b.txt" 0; the name always starts at path + length.
  const char* slash = std::strrchr(path, '/');
  return slash ? static_cast<std::size_t>(slash - path) + 1 : 0;
}

// Held for the signal handler: the temporary file to remove, and whether to.
char temporary_name[4096];
// The handler reads this flag, hence the type. It is set only after temporary_name holds the whole
// path. There is one slot: a newer temporary file takes the place of the one before it.
volatile sig_atomic_t temporary_armed = 0;

void remove_and_end(int sig) {
  if (ignored_at_start(sig)) return;  // in place only until the ignoring is put back
  if (temporary_armed) system_calls.unlink(temporary_name);
  act_by_default(sig);
}

bool is_fault(int sig) {
  for (const int fault : fault_signals)
    if (fault == sig) return true;
  return false;
}

sigset_t cleanup_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for_each_signal_ending_by_default([&set](int sig) { sigaddset(&set, sig); });
  return set;
}

void install_cleanup_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  install_alternate_signal_stack();
  const sigset_t mask = cleanup_signal_set();
  for_each_signal_ending_by_default([&mask](int sig) {
    if (sig == SIGXFSZ) return;  // ignored by the data tools: a write past the limit fails instead
    struct sigaction action {};
    action.sa_handler = remove_and_end;
    action.sa_mask = mask;  // one removal at a time
    // The faults on the alternate stack: the ordinary one may be what overflowed.
    action.sa_flags = is_fault(sig) ? SA_ONSTACK : 0;
    // The same install as the console's: the old disposition learnt in the same call, one
    // that was ignored left ignored.
    take_over_signal(sig, action);
  });
}

}  // namespace

DescriptorResult open_for_reading(const char* path) noexcept { return open_with(path, O_RDONLY); }
DescriptorResult open_for_writing(const char* path) noexcept {
  return open_with(path, O_WRONLY | O_NOFOLLOW);
}
DescriptorResult create_for_writing(const char* path) noexcept {
  const int fd = retry_interrupted(
      [&] { return system_calls.open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666); });
  if (fd >= 0) return {fd, 0};
  return {-1, errno};
}

// False also where the descriptor cannot seek, such as a pipe. True does not prove that the bytes
// exist: lseek moves past the end of a file without an error.
bool seek_forward(int fd, std::uint64_t count) noexcept {
  // A larger count would turn negative as off_t and move backwards.
  if (count > static_cast<std::uint64_t>(INT64_MAX)) return false;
  return system_calls.lseek(fd, static_cast<off_t>(count), SEEK_CUR) >= 0;
}

bool is_terminal(int fd) noexcept { return system_calls.isatty(fd) == 1; }

FileFacts file_facts(const char* path) noexcept {
  struct stat st;
  const int result = system_calls.stat_path(path, &st);
  return facts_of(result, st);
}

FileFacts descriptor_facts(int fd) noexcept {
  struct stat st;
  const int result = system_calls.fstat(fd, &st);
  return facts_of(result, st);
}

int check_writable(const char* path) noexcept {
  return system_calls.access_effective(path, W_OK) == 0 ? 0 : errno;
}

// Best effort, with no result to the caller. A change of owner can clear the set-user-ID and
// set-group-ID bits, so permissions that hold them have to be set afterwards.
void keep_owner(int fd, unsigned owner, unsigned group) noexcept {
  if (system_calls.fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0) return;
  // An id of -1 leaves the owner as it is; an ordinary user may still give the file to a group
  // they belong to.
  system_calls.fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(group));  // a user: the group alone
}

bool is_open(int fd) noexcept { return system_calls.fcntl(fd, F_GETFL, 0) >= 0; }

unsigned terminal_columns(int fd) noexcept {
  struct winsize size {};
  return system_calls.window_size(fd, &size) == 0 ? size.ws_col : 0;
}

// The mask can only be read by setting another one, so it is 0 for a moment and then put back.
unsigned current_umask() noexcept {
  const mode_t mask = system_calls.umask(0);
  system_calls.umask(mask);
  return static_cast<unsigned>(mask);
}

DescriptorResult create_temporary_beside(const char* target, char* temp_path, std::size_t size) noexcept {
  const std::size_t folder = folder_length(target);
  const char* name = target + folder;
  // "." + name + "." + 6 characters within the 255 bytes of a name, then the terminator.
  constexpr std::size_t name_limit = 255 - 8;
  const std::size_t name_length = std::min(std::strlen(name), name_limit);
  if (folder + name_length + 9 > size || folder + name_length + 9 > sizeof temporary_name)
    return {-1, ENAMETOOLONG};
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  struct timespec now;
  system_calls.clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t seed =
      static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(system_calls.getpid()) << 32);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::memcpy(temp_path, target, folder);
    char* p = temp_path + folder;
    *p++ = '.';
    std::memcpy(p, name, name_length);
    p += name_length;
    *p++ = '.';
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      *p++ = letters[(seed >> 33) % (sizeof letters - 1)];
    }
    *p = '\0';
    // The cleanup signals wait while the file is made and its name armed: no signal can end
    // the process between the two and leave the file behind.
    const sigset_t cleanup = cleanup_signal_set();
    sigset_t before;
    system_calls.sigprocmask(SIG_BLOCK, &cleanup, &before);
    const int fd = retry_interrupted(
        [&] { return system_calls.open(temp_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
    const int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
      std::strcpy(temporary_name, temp_path);
      install_cleanup_handlers();
      temporary_armed = 1;
    }
    system_calls.sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd >= 0) return {fd, 0};
    if (error != EEXIST) return {-1, error};
  }
  return {-1, EEXIST};
}

// Called after the rename, a signal in between only tries to unlink a name that is gone; called
// before it, such a signal would leave the temporary file behind.
void keep_temporary() noexcept { temporary_armed = 0; }

int set_permissions(int fd, unsigned mode) noexcept {
  return system_calls.fchmod(fd, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int rename_file(const char* from, const char* to) noexcept {
  return system_calls.rename(from, to) == 0 ? 0 : errno;
}

int remove_file(const char* path) noexcept { return system_calls.unlink(path) == 0 ? 0 : errno; }

int flush_folder_of(const char* path) noexcept {
  char folder[4096];
  std::size_t length = folder_length(path);
  if (length >= sizeof folder) return ENAMETOOLONG;
  if (length == 0) {
    folder[0] = '.';
    length = 1;
  } else {
    std::memcpy(folder, path, length);
  }
  folder[length] = '\0';
  const DescriptorResult dir = open_with(folder, O_RDONLY | O_DIRECTORY);
  if (dir.error != 0) return dir.error;
  const int flushed = flush_to_disk(dir.fd);
  close_descriptor(dir.fd);
  return flushed;
}

// A later call may overwrite the text, so use or copy it first.
const char* error_text(int error) noexcept { return std::strerror(error); }

}  // namespace host
