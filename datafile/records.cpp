// SPDX-License-Identifier: MIT
// The records of a slice of one file: see records.h.
#include "datafile/records.h"

#include <algorithm>
#include <cstring>

#include "datafile/command_line.h"
#include "host/data_files.h"

namespace datafile {
namespace {

constexpr std::size_t block = std::size_t{1} << 17;
std::uint8_t input[block + 8];       // 8: room for an 8-byte load at the end
std::uint8_t carried[max_span + 8];  // the span of a record that lies across blocks

void report_error(std::string_view program, std::string_view name, int error) {
  report_name(program, name, {": ", host::error_text(error)});
}

// A slice that starts past the end of the file is an error, as for od -j: the file is named,
// with what it has (`bytes` in all).
SliceEnd skipped_past_end(std::string_view program, std::string_view name, const Slice& slice,
                          std::uint64_t bytes) {
  char has[24], asked[24];
  if (bytes < slice.skip_bytes) {
    report_name(program, name,
                {": cannot skip ", decimal(slice.skip_bytes, asked), " bytes: it has ", decimal(bytes, has)});
    return SliceEnd::failed;
  }
  const std::uint64_t records = (bytes - slice.skip_bytes) / slice.record_size;
  const std::string_view asked_unit = slice.skip == 1 ? " record: " : " records: ";
  if (records == 0) {
    report_name(program, name,
                {": cannot skip ", decimal(slice.skip, asked), asked_unit, "it is shorter than one record"});
  } else {
    report_name(program, name,
                {": cannot skip ", decimal(slice.skip, asked), asked_unit, "it has ", decimal(records, has),
                 records == 1 ? " record" : " records"});
  }
  return SliceEnd::failed;
}

SliceEnd short_record(std::string_view program, std::string_view name, std::uint64_t at, std::uint64_t got,
                      std::uint64_t size) {
  char at_text[24], got_text[24], size_text[24];
  report_name(program, name,
              {": short last record at offset ", decimal(at, at_text), ": ", decimal(got, got_text), " of ",
               decimal(size, size_text), " bytes"});
  return SliceEnd::failed;
}

// What is known of the slice's length in bytes before reading (0: nothing), from the
// file's size or the slice's own: the bytes skipped are not part of it, so that the percent
// and the time left are those of the work the run does.
std::uint64_t slice_total(const host::FileFacts& facts, const Slice& slice, std::uint64_t start) {
  std::uint64_t end = facts.error == 0 && facts.regular ? facts.size : 0;
  if (slice.has_count && slice.count <= (UINT64_MAX - start) / slice.record_size) {
    const std::uint64_t count_end = start + slice.count * slice.record_size;
    if (end == 0 || count_end < end) end = count_end;
  }
  return end > start ? end - start : 0;
}

// Reads and drops the bytes before the slice where the file cannot seek: 0, or the bytes
// that were there when it ended first (then fewer than asked).
struct Dropped {
  int error;
  std::uint64_t count;
};
Dropped drop_bytes(int fd, std::uint64_t count) {
  for (std::uint64_t left = count; left > 0;) {
    const host::TransferCount r =
        host::read_some(fd, input, static_cast<std::size_t>(std::min<std::uint64_t>(left, block)));
    if (r.error != 0) return {r.error, 0};
    if (r.count == 0) return {0, count - left};
    left -= r.count;
  }
  return {0, count};
}

// The walk through the blocks: where the next record starts and how many are still wanted.
struct Walk {
  const Slice& slice;
  RecordSink& sink;
  std::uint64_t start;  // of the record being collected
  std::uint64_t left;   // records still wanted

  // The records of the block [chunk_start, chunk_end) at input: false when the sink stopped
  // or the slice is complete (left == 0).
  bool block(std::uint64_t chunk_start, std::uint64_t chunk_end) {
    const std::uint64_t size = slice.record_size;
    for (;;) {
      // Whole records whose span lies in this block, read where they lie.
      if (start + slice.span_start >= chunk_start && start + size <= chunk_end) {
        const std::uint64_t n = std::min((chunk_end - start) / size, left);
        if (!sink.records(input + (start + slice.span_start - chunk_start), static_cast<std::size_t>(n)))
          return false;
        start += n * size;
        left -= n;
        if (left == 0) return false;
      }
      // A record across blocks: the part of its span in this one.
      const std::uint64_t first = start + slice.span_start;
      const std::uint64_t low = std::max(first, chunk_start);
      const std::uint64_t high = std::min(first + slice.span_length, chunk_end);
      if (low < high)
        std::memcpy(carried + (low - first), input + (low - chunk_start),
                    static_cast<std::size_t>(high - low));
      if (start + size > chunk_end) return true;
      if (!sink.records(carried, 1)) return false;
      start += size;
      if (--left == 0) return false;
    }
  }
};

}  // namespace

namespace {

// Moves to the slice's first record: seeks where the file can, reads and drops the bytes
// before it where it cannot. whole: positioned; failed after a message.
SliceEnd position_slice(int fd, std::string_view program, std::string_view name, const Slice& slice,
                        Progress& progress) {
  const std::uint64_t start = first_byte(slice);
  const host::FileFacts facts = host::descriptor_facts(fd);
  // A regular file of size 0 may still have data (/proc/version, other files the kernel makes
  // as they are read): its size tells nothing, and it is skipped by reading.
  const bool sized = facts.error == 0 && facts.regular && facts.size > 0;
  if (sized && facts.size < start) return skipped_past_end(program, name, slice, facts.size);
  progress.begin(name, slice_total(facts, slice, start));
  const bool size_says_nothing = facts.error == 0 && facts.regular && facts.size == 0;
  if (!size_says_nothing && host::seek_forward(fd, start)) return SliceEnd::whole;
  const Dropped dropped = drop_bytes(fd, start);
  if (dropped.error != 0) {
    report_error(program, name, dropped.error);
    return SliceEnd::failed;
  }
  if (dropped.count < start) return skipped_past_end(program, name, slice, dropped.count);
  return SliceEnd::whole;
}

}  // namespace

SliceEnd read_slice(int fd, std::string_view program, std::string_view name, const Slice& slice,
                    RecordSink& sink, Progress& progress) {
  if (const SliceEnd positioned = position_slice(fd, program, name, slice, progress);
      positioned != SliceEnd::whole)
    return positioned;
  if (slice.has_count && slice.count == 0) return SliceEnd::whole;
  const std::uint64_t size = slice.record_size;
  const std::uint64_t start = first_byte(slice);
  Walk walk{slice, sink, start, slice.has_count ? slice.count : UINT64_MAX};
  for (std::uint64_t position = start;;) {
    // No read past the largest offset a file can have: the system refuses a read whose end
    // would lie beyond it (EINVAL) rather than ending the file there.
    const std::uint64_t room = static_cast<std::uint64_t>(INT64_MAX) - position;
    const host::TransferCount r =
        host::read_some(fd, input, static_cast<std::size_t>(std::min<std::uint64_t>(room, block)));
    if (r.error != 0) {
      report_error(program, name, r.error);
      return SliceEnd::failed;
    }
    if (r.count == 0)
      return position == walk.start ? SliceEnd::whole
                                    : short_record(program, name, walk.start, position - walk.start, size);
    if (!walk.block(position, position + r.count))
      return walk.left == 0 ? SliceEnd::whole : SliceEnd::stopped;
    position += r.count;
    progress.update((walk.start - start) / size, position - start);
  }
}

}  // namespace datafile
