// SPDX-License-Identifier: MIT
#pragma once
// Files of fixed-size records: no header, records back to back from the first byte, moved
// whole at the current position.
//
// No operation returns its failure: it records an error number as the pending I/O code
// (record_io_error, only on failure, never cleared) and returns. No operation looks at the pending code
// before it acts, so a later failure replaces an earlier one.
#include <cstdint>

namespace runtime {

struct RecordFile {
  std::uint16_t handle;       // the host's handle while open; 0 after assignment
  std::uint16_t mode;         // a mode marker (file_mode.h); anything else: never assigned
  std::uint16_t record_size;  // bytes per record; 0 after assignment
  char name[80];              // at most 79 characters, then NUL
};

// Closed, handle and record size 0, and the name: up to its first NUL and at most 79
// characters (a longer name is cut). A null name is taken as empty. Cannot fail.
void assign_record_file(RecordFile& file, const char* name) noexcept;

// Opens the existing file with access code file_open_mode. An open file is closed first (its
// close failure stays pending unless the open fails too); a file never assigned gives 102.
// On failure the file stays closed and keeps its old handle and record size.
void open_record_file(RecordFile& file, std::uint16_t record_size) noexcept;

// As open_record_file, but creates the file, readable and writable, with permissions 0666
// before the umask. A longer existing file is cut at once to its first record; records
// overwrite it from position 0, and the close cuts it behind what was written, so a kill
// leaves no stale records behind new ones and a failed write keeps the old first record.
// An existing file with no write permission bit gives 5, for root too.
void create_record_file(RecordFile& file, std::uint16_t record_size) noexcept;

// Reads one record straight into `variable` (record_size bytes). A short read (100) has
// stored the bytes it got at the start of the variable; the rest keep their contents.
// 103 if the file is not open.
void read_record(RecordFile& file, void* variable) noexcept;

// Writes one record from `variable`. A short write (disk full, quota, file-size limit) gives
// 101; 103 if not open. On a regular file a failed or short write puts the record's old
// bytes back.
void write_record(RecordFile& file, const void* variable) noexcept;

// Closes the file (a created file is first cut behind what was written, and a written or cut
// file is flushed to the disk, a failure there being the close's failure); the standard
// handles 0 to 2 are never closed. The file is closed afterwards whether or not the host's
// close succeeded. 103 if not open.
void close_record_file(RecordFile& file) noexcept;

}  // namespace runtime
