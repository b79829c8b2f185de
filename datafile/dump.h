// SPDX-License-Identifier: MIT
#pragma once
// real48dump's run over one file: the records of a slice made into lines of one shape and one
// value form, in batches through the output's block.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "datafile/dump_lines.h"
#include "datafile/output.h"
#include "datafile/records.h"

namespace datafile {

inline constexpr std::size_t max_fields = 16;

struct LayoutDump;  // layout_dump.h

// What every file of a run shares.
struct DumpRun {
  Slice slice;
  std::uint64_t fields[max_fields];  // the fields' offsets in the record, as given
  std::size_t field_count = 1;
  std::string_view program;
  const LayoutDump* layout = nullptr;  // --layout: whole records, in the shape below
  std::size_t shape = 0;               // the row of line_shapes (the writers take it as a template argument)
};

// The bytes of each field of a line with several fields, then their values.
template <std::size_t shape, typename Value>
char* put_fields(char* p, const std::uint8_t* span, const DumpRun& run) {
  constexpr const FieldsPieces& pieces = fields_pieces<shape, Value::json_number>;
  p = put_text(p, pieces.bytes_list.view());
  for (std::size_t k = 0; k < run.field_count; ++k) {
    p = put_text(p, k == 0 ? pieces.first_bytes.view() : pieces.next_bytes.view());
    p = put_bytes(p, span + (run.fields[k] - run.slice.span_start));
    p = put_text(p, pieces.after_bytes.view());
  }
  p = put_text(p, pieces.values_list.view());
  for (std::size_t k = 0; k < run.field_count; ++k) {
    p = put_text(p, k == 0 ? pieces.first_value.view() : pieces.next_value.view());
    p = Value::put_field(p, span + (run.fields[k] - run.slice.span_start));
    p = put_text(p, pieces.after_value.view());
  }
  return put_text(p, pieces.end.view());
}

// A line with several fields: the bytes of each, then their values, in the order given.
template <std::size_t shape, typename Value>
char* put_fields_line(char* p, std::string_view name, const DecimalCounter& number,
                      const DecimalCounter& offset, const std::uint8_t* span, const DumpRun& run) {
  constexpr const LinePieces& pieces = line_pieces<shape, Value::json_number>;
  p = put_text(p, pieces.open.view());
  p = put_text(p, name);
  p = put_text(p, pieces.before_number.view());
  p = put_number(p, number);
  p = put_text(p, pieces.after_number.view());
  p = put_number(p, offset);
  return put_fields<shape, Value>(p, span, run);
}

// The lines of one file, as the records come.
template <std::size_t shape, typename Value>
class LineSink final : public RecordSink {
 public:
  LineSink(const DumpRun& run, Output& out, std::string_view name)
      : run_(run),
        out_(out),
        name_(name),
        number_(make_counter(run.slice.skip)),
        offset_(make_counter(first_byte(run.slice))),
        room_(line_room * run.field_count + name.size()) {}

  bool records(const std::uint8_t* first, std::size_t n) override {
    const std::size_t size = static_cast<std::size_t>(run_.slice.record_size);
    // Batches of at most 64 lines, fewer where long names fill the block sooner.
    const std::size_t batch = std::min<std::size_t>(64, Output::capacity / room_);
    for (std::size_t done = 0; done < n;) {
      const std::size_t k = std::min(batch, n - done);
      if (!out_.reserve(k * room_)) return false;
      // The cursor in a local: stores of text bytes would otherwise make the compiler reload it.
      char* p = out_.cursor();
      if (run_.field_count == 1) {
        p = put_lines<shape, Value>(p, name_, first + done * size, size, k, number_, offset_);
      } else {
        p = fields_lines(p, first + done * size, size, k);
      }
      out_.advance(p);
      done += k;
    }
    return true;
  }

 private:
  char* fields_lines(char* p, const std::uint8_t* span, std::size_t size, std::size_t n) {
    const DecimalCounter one = make_counter(1), step = make_counter(size);
    for (std::size_t i = 0; i < n; ++i, span += size) {
      p = put_fields_line<shape, Value>(p, name_, number_, offset_, span, run_);
      add(number_, one);
      add(offset_, step);
    }
    return p;
  }

  const DumpRun& run_;
  Output& out_;
  std::string_view name_;  // the name's field, made once per file (empty without one)
  DecimalCounter number_, offset_;
  std::size_t room_;
};

// One file dumped in one shape and value form: the writer of a row of real48dump's formats.
template <std::size_t shape, typename Value>
SliceEnd dump_slice(int fd, std::string_view name, std::string_view name_field, const DumpRun& run,
                    Output& out, Progress& progress) {
  LineSink<shape, Value> sink(run, out, name_field);
  return read_slice(fd, run.program, name, run.slice, sink, progress);
}

using DumpWriter = SliceEnd (*)(int fd, std::string_view name, std::string_view name_field,
                                const DumpRun& run, Output& out, Progress& progress);

template <typename Value, std::size_t... shape>
constexpr std::array<DumpWriter, shape_count> writers_for(std::index_sequence<shape...>) {
  return {dump_slice<shape, Value>...};
}
// The writers of one value form, one per row of line_shapes.
template <typename Value>
inline constexpr std::array<DumpWriter, shape_count> writers_of =
    writers_for<Value>(std::make_index_sequence<shape_count>());

}  // namespace datafile
