// SPDX-License-Identifier: MIT
#pragma once
// The records of a slice of one file, read in large blocks with constant memory: positioned
// without reading where the file can seek, a record that lies across two blocks put together,
// a short last record and a slice past the end reported with the file's name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "datafile/progress.h"

namespace datafile {

struct Slice {
  std::uint64_t record_size = 6;
  std::uint64_t skip_bytes = 0;  // bytes before the first record (a file's header)
  std::uint64_t skip = 0;        // records before the slice
  std::uint64_t count = 0;  // at most this many records, when has_count
  bool has_count = false;
  // The bytes of each record that are read: [span_start, span_start + span_length).
  std::uint64_t span_start = 0;
  std::size_t span_length = 6;
};

// The offset in the file of the slice's first record.
inline std::uint64_t first_byte(const Slice& slice) { return slice.skip_bytes + slice.skip * slice.record_size; }

// The longest span of a record that is read (the distance of the first and last fields).
inline constexpr std::size_t max_span = std::size_t{1} << 16;

// Takes the records of a slice in order: n records record_size bytes apart, `first` at the
// span of the first one (each span with 8 more bytes readable after it). False: stop.
class RecordSink {
 public:
  virtual bool records(const std::uint8_t* first, std::size_t n) = 0;

 protected:
  ~RecordSink() = default;
};

enum class SliceEnd : std::uint8_t { whole, failed, stopped };

// Reads the slice of the open file fd into sink; reports a failure of the file as
// "program: name: reason" (failed); stopped when the sink said stop.
SliceEnd read_slice(int fd, std::string_view program, std::string_view name, const Slice& slice,
                    RecordSink& sink, Progress& progress);

}  // namespace datafile
