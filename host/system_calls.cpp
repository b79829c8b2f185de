// SPDX-License-Identifier: MIT
#include "host/system_calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

namespace host {
namespace {

// The C library declares open with a variable argument list, so this fixed signature is what lets
// it stand in the table. The permissions count only when the flags create a file; callers that
// open an existing path pass 0.
int open_call(const char* path, int flags, mode_t permissions) { return ::open(path, flags, permissions); }
ssize_t read_call(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }
ssize_t write_call(int fd, const void* buffer, std::size_t count) { return ::write(fd, buffer, count); }
ssize_t pread_call(int fd, void* buffer, std::size_t count, off_t offset) {
  return ::pread(fd, buffer, count, offset);
}
ssize_t pwrite_call(int fd, const void* buffer, std::size_t count, off_t offset) {
  return ::pwrite(fd, buffer, count, offset);
}
int fsync_call(int fd) { return ::fsync(fd); }
int close_call(int fd) { return ::close(fd); }
int fstat_call(int fd, struct stat* status) { return ::fstat(fd, status); }
int ftruncate_call(int fd, off_t length) { return ::ftruncate(fd, length); }
off_t lseek_call(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
// Also variadic underneath: the third argument is passed on as an int even for F_GETFD, which
// ignores it. A command that needs a pointer, such as a lock, does not fit this signature.
int fcntl_call(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
// The mask is in place for the length of the wait only, swapped in and out atomically by the
// kernel; wait_ready relies on this. A null timeout waits without limit, a null mask leaves the
// signal mask alone.
int ppoll_call(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask) {
  return ::ppoll(fds, count, timeout, mask);
}
int push_input_call(int fd, const char* byte) { return ::ioctl(fd, TIOCSTI, byte); }
int sigaltstack_call(const stack_t* stack, stack_t* old) { return ::sigaltstack(stack, old); }
// Unlike exit, this runs no atexit handlers or static destructors, so a signal handler may call
// it. The parent sees only the low eight bits of the status: 256 would arrive as 0.
void exit_call(int status) { ::_exit(status); }
int raise_call(int signal) { return ::raise(signal); }
// This and lstat_path_call have the same type and real_calls is filled by position, so exchanging
// the two there would still compile, and links would then be followed where they should be
// examined.
int stat_path_call(const char* path, struct stat* status) { return ::stat(path, status); }
int lstat_path_call(const char* path, struct stat* status) { return ::lstat(path, status); }
// The result has no terminating zero, and a longer target is cut without an error: a return equal
// to size may mean a truncated name.
ssize_t readlink_call(const char* path, char* buffer, std::size_t size) {
  return ::readlink(path, buffer, size);
}
int unlink_call(const char* path) { return ::unlink(path); }
int rename_call(const char* from, const char* to) { return ::rename(from, to); }
int fchmod_call(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int fchown_call(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int access_effective_call(const char* path, int mode) {
  return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS);
}
mode_t umask_call(mode_t mask) { return ::umask(mask); }
int isatty_call(int fd) { return ::isatty(fd); }
int sigaction_call(int signal, const struct sigaction* action, struct sigaction* old) {
  return ::sigaction(signal, action, old);
}
int sigprocmask_call(int how, const sigset_t* set, sigset_t* old) { return ::sigprocmask(how, set, old); }
int clock_gettime_call(clockid_t clock, struct timespec* now) { return ::clock_gettime(clock, now); }
pid_t getpid_call() { return ::getpid(); }
int tcgetattr_call(int fd, struct termios* settings) { return ::tcgetattr(fd, settings); }
int tcsetattr_call(int fd, int when, const struct termios* settings) {
  return ::tcsetattr(fd, when, settings);
}
int tcflush_call(int fd, int queue) { return ::tcflush(fd, queue); }
// A failure gives -1, which equals no process group, so in_foreground then answers false.
pid_t tcgetpgrp_call(int fd) { return ::tcgetpgrp(fd); }
pid_t getpgrp_call() { return ::getpgrp(); }
int queued_input_call(int fd, int* count) { return ::ioctl(fd, FIONREAD, count); }
int window_size_call(int fd, struct winsize* size) { return ::ioctl(fd, TIOCGWINSZ, size); }
// The copy does not inherit close-on-exec, even when the source was opened with O_CLOEXEC.
int dup2_call(int from, int to) { return ::dup2(from, to); }
uid_t geteuid_call() { return ::geteuid(); }

// Constant: set before the program runs, with no code at start-up.
constexpr SystemCalls real_calls = {open_call, read_call, write_call, pread_call, pwrite_call, fsync_call,
                                    close_call, fstat_call, ftruncate_call, lseek_call, fcntl_call,
                                    ppoll_call, push_input_call, sigaltstack_call, exit_call, raise_call,
                                    // The data files.
                                    stat_path_call, lstat_path_call, readlink_call, unlink_call, rename_call,
                                    fchmod_call, fchown_call, access_effective_call, umask_call, isatty_call,
                                    sigaction_call, sigprocmask_call, clock_gettime_call, getpid_call,
                                    // The terminal and the standard descriptors.
                                    tcgetattr_call, tcsetattr_call, tcflush_call, tcgetpgrp_call,
                                    getpgrp_call, queued_input_call, window_size_call, dup2_call,
                                    geteuid_call};

}  // namespace

// Returned by value, so a caller can alter its copy and real_calls stays intact.
SystemCalls real_system_calls() noexcept { return real_calls; }

// Initialised at compile time yet writable: a replaced pointer takes effect from the next call
// through the table.
constinit SystemCalls system_calls = real_calls;

}  // namespace host
