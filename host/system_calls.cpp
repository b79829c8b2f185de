// SPDX-License-Identifier: MIT
#include "host/system_calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace host {
namespace {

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
int fcntl_call(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int ppoll_call(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask) {
  return ::ppoll(fds, count, timeout, mask);
}
int push_input_call(int fd, const char* byte) { return ::ioctl(fd, TIOCSTI, byte); }
int sigaltstack_call(const stack_t* stack, stack_t* old) { return ::sigaltstack(stack, old); }
void exit_call(int status) { ::_exit(status); }
int raise_call(int signal) { return ::raise(signal); }

// Constant: set before the program runs, with no code at start-up.
constexpr SystemCalls real_calls = {open_call,       read_call,        write_call, pread_call,
                                    pwrite_call,     fsync_call,       close_call, fstat_call,
                                    ftruncate_call,  lseek_call,       fcntl_call, ppoll_call,
                                    push_input_call, sigaltstack_call, exit_call,  raise_call};

}  // namespace

SystemCalls real_system_calls() noexcept { return real_calls; }

constinit SystemCalls system_calls = real_calls;

}  // namespace host
