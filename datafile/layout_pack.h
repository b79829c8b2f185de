// SPDX-License-Identifier: MIT
#pragma once
// real48pack --layout: rows of CSV, TSV or JSON Lines whose header (or keys) names the
// layout's fields, each row written as one record; a value that does not fit its field names
// the line and the column, and the run stops (the output stays as it was).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/line_shapes.h"
#include "datafile/output.h"
#include "datafile/progress.h"
#include "datafile/text_encoding.h"
#include "records/record_layout.h"

namespace datafile {

// What every file of a layout pack shares.
struct PackLayout {
  records::Layout layout;
  std::vector<std::size_t> shown;  // the shown fields' index in layout.fields
  TextEncoding encoding;
  records::Real48Parse real48_parse = records::Real48Parse::legacy;
  std::size_t shape = shape_named("csv");
};

// --layout=FIELDS or @FILE and --encoding=NAME for real48pack: exit_ok or the status after a
// message (a bad layout or an encoding that neither the library nor iconv knows: exit_usage).
int read_pack_layout(std::string_view program, const char* layout, const char* encoding, PackLayout& pack);

// One row of JSON Lines: its fields' texts by column (the index of the shown field), or a
// reason it is none. Built only into real48pack (see jsonl_rows.cpp).
struct JsonRow {
  std::vector<std::string> texts;  // by the shown field's place; unset ones stay empty
  std::vector<bool> seen;
};
// nullptr when the line is an object whose every key is a shown field's name (or record,
// offset, file) holding a string, a number or a bool; else why not. `column` names the key
// at fault, when there is one.
const char* read_json_row(std::string_view line, const PackLayout& pack, JsonRow& row, std::string& column);

class LayoutPacker {
 public:
  LayoutPacker(std::string_view program, const PackLayout& pack, int fd);
  // False once packing has to stop: a bad row, or a failed write (output().error() says).
  bool pack_file(int fd, std::string_view name);
  // The same in steps, for bytes at hand: a file's start, its bytes in any pieces, its end.
  void begin_file(std::string_view name);
  bool take_bytes(const std::uint8_t* bytes, std::size_t n);
  bool end_file();
  Output& output() { return out_; }
  void finish_progress() { progress_.clear(); }

 private:
  // The bytes that end a run of a cell's own bytes in one state: for a search 8 bytes a step.
  struct StopBytes {
    std::uint64_t words[3];  // each stop byte in every byte of a word
    std::size_t count = 0;
    bool table[256] = {};
  };
  static void add_stop(StopBytes& stops, char c);
  static std::size_t find_stop(const std::uint8_t* bytes, std::size_t i, std::size_t n, const StopBytes& stops);
  std::string_view cell(std::size_t k) const;
  std::size_t take_whole_row(const std::uint8_t* bytes, std::size_t i, std::size_t n, bool& ok);
  bool row_of_cells();
  void start_next_row();
  bool take(std::uint8_t c);
  bool take_in_line(std::uint8_t c);
  bool take_quoted(std::uint8_t c);
  bool take_escaped(std::uint8_t c);
  bool take_plain(std::uint8_t c);
  bool end_cell();
  bool end_row();
  bool header_row();
  bool record_row();
  bool json_row();
  bool put_field(std::size_t column, std::string_view text);
  [[gnu::noinline, gnu::cold]] bool field_fails(const records::Field& field, records::EncodeStatus status);
  bool write_record();
  bool fail(std::string_view column, std::string_view reason, std::string_view more = "");

  std::string_view program_;
  const PackLayout& pack_;
  const LineShape& shape_;
  Output out_;
  Progress progress_;
  std::string_view name_;
  // The row being read: the bytes of its cells one after another (a JSON line whole), where
  // each cell read ends, and where the cell being read starts.
  std::string row_;
  std::vector<std::size_t> cell_ends_;
  std::size_t cell_start_ = 0;
  const char* row_in_input_ = nullptr;  // a row read where it stands in the input, or none
  enum class Cell : std::uint8_t { start, plain, quoted, quote_in_quoted, escape } state_ = Cell::start;
  bool row_empty_ = true;
  std::uint64_t line_ = 1, row_line_ = 1;
  // The header's columns: the shown field's place for each, or -1 (record, offset, file).
  std::vector<long> columns_;
  bool header_taken_ = false;
  std::vector<std::uint8_t> record_;
  JsonRow json_;
  std::string json_column_;
  bool csv_;
  bool texts_through_iconv_;                        // text fields in an encoding of iconv's
  std::vector<const records::Field*> shown_fields_;  // by the shown field's place
  StopBytes plain_stops_, quoted_stops_;  // the bytes take() must see
};

}  // namespace datafile
