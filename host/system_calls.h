// SPDX-License-Identifier: MIT
#pragma once
// The host's system calls, in one thin table that tests can swap to make any call fail with
// any errno, return short, or be interrupted (and check the retry of host/retry.h): the
// files', the terminal's and the waits', and the raw calls of the ending, so that a test can
// watch what is in place when the process exits or ends itself by a signal.
//
// Every system call of host/ goes through this table (the test system_calls_go_through_the_seam
// fails on any other), with two exceptions, each named at its call: the run-time report's
// write (host/process.cpp), which must get out while a test fakes `write`, and the _exit
// that follows a swapped `exit`, which must not return.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>

namespace host {

struct SystemCalls {
  // Files and the terminal.
  int (*open)(const char* path, int flags, mode_t permissions);
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*write)(int fd, const void* buffer, std::size_t count);
  ssize_t (*pread)(int fd, void* buffer, std::size_t count, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buffer, std::size_t count, off_t offset);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* status);
  int (*ftruncate)(int fd, off_t length);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*fcntl)(int fd, int command, int argument);  // F_GETFL, F_SETFL and F_GETFD only
  // The terminal and the waits.
  int (*ppoll)(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask);
  int (*push_input)(int fd, const char* byte);  // ioctl TIOCSTI
  int (*sigaltstack)(const stack_t* stack, stack_t* old);
  // The ending.
  void (*exit)(int status);  // must not return
  int (*raise)(int signal);  // ends the process when the signal's action is the default
  // The data files: names, permissions, owners, signals and clocks.
  int (*stat_path)(const char* path, struct stat* status);
  int (*lstat_path)(const char* path, struct stat* status);
  ssize_t (*readlink)(const char* path, char* buffer, std::size_t size);
  int (*unlink)(const char* path);
  int (*rename)(const char* from, const char* to);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*access_effective)(const char* path, int mode);  // faccessat with AT_EACCESS
  mode_t (*umask)(mode_t mask);
  int (*isatty)(int fd);
  int (*sigaction)(int signal, const struct sigaction* action, struct sigaction* old);
  int (*sigprocmask)(int how, const sigset_t* set, sigset_t* old);
  int (*clock_gettime)(clockid_t clock, struct timespec* now);
  pid_t (*getpid)();
  // The terminal's settings, its queue and size, job control, and the standard descriptors.
  int (*tcgetattr)(int fd, struct termios* settings);
  int (*tcsetattr)(int fd, int when, const struct termios* settings);
  int (*tcflush)(int fd, int queue);
  pid_t (*tcgetpgrp)(int fd);
  pid_t (*getpgrp)();
  int (*queued_input)(int fd, int* count);           // ioctl FIONREAD
  int (*window_size)(int fd, struct winsize* size);  // ioctl TIOCGWINSZ
  int (*dup2)(int from, int to);
  // Whose links an output name may follow.
  uid_t (*geteuid)();
};

// The table in use; starts as real_system_calls().
extern SystemCalls system_calls;
SystemCalls real_system_calls() noexcept;

}  // namespace host
