// SPDX-License-Identifier: MIT
#include "runtime/record_file.h"

#include "host/files.h"
#include "runtime/error_codes.h"
#include "runtime/file_mode.h"
#include "runtime/run_state.h"

namespace runtime {
namespace {

// Moves fixed-size records between a caller's variable and a host file, with the mode field as the
// gate. Assigning sets marker_closed, a successful open or create sets marker_inout, and reading,
// writing and closing go ahead only on marker_inout. Open and create run the same steps in
// open_with and differ just in the host call they pass to it.
constexpr std::size_t longest_name = sizeof(RecordFile::name) - 1;  // 79, then the NUL

// The steps open and create share; `open_or_create` asks the host for the handle.
template <typename Opener>
void open_with(RecordFile& file, std::uint16_t record_size, Opener open_or_create) noexcept {
  // Closing sets marker_closed even when the host's close fails, so the check below passes and the
  // open still goes ahead.
  if (file.mode == marker_inout) {
    close_record_file(file);
  }
  if (file.mode != marker_closed) {
    record_io_error(error_not_assigned);
    return;
  }
  const host::OpenResult opened = open_or_create(file.name);
  if (opened.error != 0) {
    record_io_error(opened.error);
    return;
  }
  file.handle = opened.handle;
  file.mode = marker_inout;
  file.record_size = record_size;
}

}  // namespace

std::uint8_t file_open_mode = 2;

void assign_record_file(RecordFile& file, const char* name) noexcept {
  // The old mode is not looked at: a file still open must be closed first, or its handle is lost
  // here.
  file.handle = 0;
  file.mode = marker_closed;
  file.record_size = 0;
  std::size_t length = 0;
  if (name != nullptr) {
    // The bound is tested before the character is read: a 100-character name stops at length 79,
    // and the NUL goes into name[79], the last byte.
    while (length < longest_name && name[length] != '\0') {
      file.name[length] = name[length];
      ++length;
    }
  }
  file.name[length] = '\0';
}

void open_record_file(RecordFile& file, std::uint16_t record_size) noexcept {
  open_with(file, record_size, [](const char* name) { return host::open_file(name, file_open_mode); });
}

void create_record_file(RecordFile& file, std::uint16_t record_size) noexcept {
  open_with(file, record_size,
            [record_size](const char* name) { return host::create_file(name, record_size); });
}

void read_record(RecordFile& file, void* variable) noexcept {
  if (file.mode != marker_inout) {
    record_io_error(error_not_open);
    return;
  }
  const host::TransferResult moved = host::read_file(file.handle, variable, file.record_size);
  if (moved.error != 0) {
    record_io_error(moved.error);
  } else if (moved.count < file.record_size) {
    // With 128-byte records, 50 bytes left or none at all both end here; a record size of 0 never
    // does.
    record_io_error(error_read_past_end);
  }
}

void write_record(RecordFile& file, const void* variable) noexcept {
  if (file.mode != marker_inout) {
    record_io_error(error_not_open);
    return;
  }
  const host::TransferResult moved = host::write_file(file.handle, variable, file.record_size);
  if (moved.error != 0) {
    record_io_error(moved.error);
  } else if (moved.count < file.record_size) {
    record_io_error(error_disk_full);
  }
}

void close_record_file(RecordFile& file) noexcept {
  if (file.mode != marker_inout) {
    record_io_error(error_not_open);
    return;
  }
  if (!host::is_standard_handle(file.handle)) {
    const std::uint16_t error = host::close_file(file.handle);
    if (error != 0) {
      record_io_error(error);
    }
  }
  // Reached after a failed close too, so a second close gives error_not_open instead of handing
  // the host a stale handle.
  file.mode = marker_closed;
}

}  // namespace runtime
