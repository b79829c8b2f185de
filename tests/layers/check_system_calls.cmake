# SPDX-License-Identifier: MIT
# Every system call of host/ goes through the one table of host/system_calls.{h,cpp}, so that a
# test can fail any of them: a direct call anywhere else in host/ fails here. The two named
# exceptions of host/system_calls.h are the only ones allowed: the run-time report's write and
# the _exit behind a swapped exit (both in host/process.cpp).
# Usage: cmake -DSOURCE_DIR=<project root> -P check_system_calls.cmake
set(calls "open|openat|creat|read|write|pread|pwrite|readv|writev|close|fsync|fdatasync|fstat|stat|lstat")
string(APPEND calls "|ftruncate|truncate|lseek|fcntl|ioctl|poll|ppoll|select|pselect|tcgetattr|tcsetattr")
string(APPEND calls "|tcflush|tcdrain|tcgetpgrp|tcsetpgrp|getpgrp|sigaction|sigprocmask|sigaltstack|signal")
string(APPEND calls "|raise|kill|_exit|_Exit|exit|dup|dup2|dup3|pipe|unlink|rename|renameat|fchmod|chmod")
string(APPEND calls "|fchown|chown|access|faccessat|umask|readlink|isatty|clock_gettime|getpid|mkfifo")
# And the neighbours of those that the host might reach for next.
string(APPEND calls "|openat2|fstatat|statx|pipe2|mmap|munmap|fallocate|posix_fallocate|posix_fadvise")
string(APPEND calls "|flock|lockf|link|linkat|symlink|unlinkat|mkdir|rmdir|chdir|fchdir|getcwd|futimens")
string(APPEND calls "|utimensat|sync|syncfs|sendfile|splice|copy_file_range|nanosleep|clock_nanosleep")
string(APPEND calls "|sleep|usleep|alarm|setitimer|pause|sigsuspend|sigwait|sigwaitinfo|sigtimedwait")
string(APPEND calls "|tcsendbreak|tcflow|ttyname|ttyname_r|ptsname|setsid|setpgid|getppid|getuid|geteuid")
string(APPEND calls "|getgid|getegid|fork|vfork|execve|execv|execvp|waitpid|getrlimit|setrlimit|sysconf")
# Not preceded by a name, a member access or a scope other than the global one.
set(direct_call "(^|[^A-Za-z0-9_.>:])(::)?(${calls})[ \t]*\\(")
set(exceptions "::write\\(fd, from, left\\)" "::_exit\\(code\\)")

set(failures "")
file(GLOB sources ${SOURCE_DIR}/host/*.cpp ${SOURCE_DIR}/host/*.h)
foreach(source ${sources})
  get_filename_component(name ${source} NAME)
  if(name STREQUAL "system_calls.cpp")
    continue()  # the seam itself
  endif()
  # One list item a line: the list's own separator and brackets masked first.
  file(READ ${source} content)
  string(REPLACE ";" "<semicolon>" content "${content}")
  string(REPLACE "[" "<open>" content "${content}")
  string(REPLACE "]" "<close>" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "//.*" "" code "${line}")  # comments say what calls do, they make none
    if(NOT code MATCHES "${direct_call}")
      continue()
    endif()
    set(allowed FALSE)
    foreach(exception ${exceptions})
      if(name STREQUAL "process.cpp" AND code MATCHES "${exception}")
        set(allowed TRUE)
      endif()
    endforeach()
    if(NOT allowed)
      string(STRIP "${code}" shown)
      string(REPLACE "<semicolon>" ";" shown "${shown}")
      string(REPLACE "<open>" "[" shown "${shown}")
      string(REPLACE "<close>" "]" shown "${shown}")
      string(APPEND failures "  host/${name}:${number}: ${shown}\n")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "System calls around host/system_calls.h:\n${failures}")
endif()
message(STATUS "Every system call of host/ goes through host/system_calls.h.")
