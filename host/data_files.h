// SPDX-License-Identifier: MIT
#pragma once
// Whole data files for the data tools (real48dump, real48pack): streaming reads and writes
// in large blocks, file facts, and the safe replacement of a file (a temporary file in the
// same folder, flushed to the disk, then renamed into place).
//
// Failures are the system's errno values (0 = success), for messages with the system's own
// reason (error_text). EINTR is retried everywhere except close, which must not be retried.
// Reads, writes, the flush and the close are the descriptor layer's (host/descriptors.h).
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "host/clock.h"
#include "host/descriptors.h"
#include "host/output_names.h"

namespace host {

struct DescriptorResult {
  int fd;     // valid only when error is 0
  int error;  // errno, 0 = success
};

inline constexpr int standard_input = 0;
inline constexpr int standard_output = 1;
inline constexpr int standard_error = 2;

DescriptorResult open_for_reading(const char* path) noexcept;
// The two opens of an output take the final path of resolve_output_name
// (host/output_names.h) and follow no link at its end (ELOOP), so that a link put there
// since is never followed unchecked.
// An existing file that is not a regular one (a FIFO, a device), written in place.
DescriptorResult open_for_writing(const char* path) noexcept;
// A file written directly from its start: made (0666 less the umask) or emptied first.
DescriptorResult create_for_writing(const char* path) noexcept;

// Moves a file's position count bytes forward without reading; false when the file cannot
// seek (a pipe, a terminal), so the caller reads and drops the bytes instead.
bool seek_forward(int fd, std::uint64_t count) noexcept;

bool is_terminal(int fd) noexcept;

struct FileFacts {
  int error;  // ENOENT when there is no such file
  bool regular;
  bool directory;
  unsigned mode;  // permission bits, 07777
  std::uint64_t size;
  unsigned owner, group;
  std::uint64_t device, inode;  // together: which file it is
};
FileFacts file_facts(const char* path) noexcept;  // follows symlinks
FileFacts descriptor_facts(int fd) noexcept;

// 0 when the process may write the file at path, by its effective user and groups (root
// too, as the kernel decides), else the errno (EACCES, EROFS).
int check_writable(const char* path) noexcept;
// Gives the file open at fd this owner and group where the process may (root: both; a user:
// a group of theirs); what it may not do is left as it is, no failure.
void keep_owner(int fd, unsigned owner, unsigned group) noexcept;
// Whether fd is an open descriptor of the process.
bool is_open(int fd) noexcept;
// A write beyond the file size limit (ulimit -f) then fails with EFBIG, "File too large",
// instead of ending the process by SIGXFSZ in the middle of a record (the one of
// host/process.h, named here for the data tools, whose door into the host is this header).
void ignore_file_size_signal() noexcept;
// The terminal's width at fd in columns; 0 when unknown.
unsigned terminal_columns(int fd) noexcept;

// The process's umask (read by setting it and putting it back at once).
unsigned current_umask() noexcept;

// A new file beside target (same folder, so a rename can replace target), named
// "<folder>/.<name>.XXXXXX" (the name cut to 247 bytes, so that it always fits where the
// name does), created exclusively with permissions 0600; its name goes to temp_path. From
// then until keep_temporary(), every signal whose default action ends the process (SIGINT,
// SIGTERM, SIGHUP, SIGPIPE, SIGIO, SIGPWR, the real-time ones, SIGABRT, SIGSEGV and the
// rest; not one that is ignored) removes the file first, then ends the process by that
// signal.
DescriptorResult create_temporary_beside(const char* target, char* temp_path, std::size_t size) noexcept;
void keep_temporary() noexcept;

int set_permissions(int fd, unsigned mode) noexcept;
int rename_file(const char* from, const char* to) noexcept;
int remove_file(const char* path) noexcept;
// fsync of the folder that holds path, so a rename survives a crash.
int flush_folder_of(const char* path) noexcept;

// The progress lines' clock is monotonic_milliseconds, from host/clock.h (included above).

// The system's reason for an errno, as strerror gives it.
const char* error_text(int error) noexcept;

}  // namespace host
