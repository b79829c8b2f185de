// SPDX-License-Identifier: MIT
// real48pack --layout: see layout_pack.h.
#include "datafile/layout_pack.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "datafile/command_line.h"
#include "datafile/layout_dump.h"
#include "host/data_files.h"

namespace datafile {
namespace {

std::uint8_t input[1 << 17];

bool is_text(records::FieldType type) {
  return type == records::FieldType::character || type == records::FieldType::string ||
         type == records::FieldType::chars;
}

bool is_column_before_fields(std::string_view name) { return name == "record" || name == "offset" || name == "file"; }

// The place of the shown field of that name, or -1.
long shown_place(const PackLayout& pack, std::string_view name) {
  for (std::size_t i = 0; i < pack.shown.size(); ++i)
    if (pack.layout.fields[pack.shown[i]].name == name) return static_cast<long>(i);
  return -1;
}

}  // namespace

int read_pack_layout(std::string_view program, const char* layout, const char* encoding, PackLayout& pack) {
  if (const int status = parse_layout_option(program, layout, 0, pack.layout); status != exit_ok) return status;
  pack.shown = records::shown_fields(pack.layout);
  if (!pack.encoding.open(encoding)) return usage_error(program, "unknown encoding in", encoding);
  return exit_ok;
}

LayoutPacker::LayoutPacker(std::string_view program, const PackLayout& pack, int fd)
    : program_(program),
      pack_(pack),
      shape_(line_shapes[pack.shape]),
      out_(fd),
      progress_(program, true),
      record_(pack.layout.record_size),
      csv_(shape_.quoted_cells),
      texts_through_iconv_(!pack.encoding.is_builtin()) {
  for (const std::size_t k : pack.shown) shown_fields_.push_back(&pack.layout.fields[k]);
  // A line end ends a row in every shape; a separator a cell; a backslash where it escapes.
  // JSON Lines are read as whole lines.
  add_stop(plain_stops_, '\n');
  if (!shape_.keyed) add_stop(plain_stops_, shape_.separator[0]);
  if (!shape_.keyed && !shape_.backslash_escapes.empty()) add_stop(plain_stops_, '\\');
  add_stop(quoted_stops_, '"');
  add_stop(quoted_stops_, '\n');
}

// Every word holds a stop byte (the first one again where there are fewer than three), so that
// the search does the same three tests, unrolled, in every state.
void LayoutPacker::add_stop(StopBytes& stops, char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  const std::uint64_t word = byte * 0x0101010101010101ull;
  if (stops.count == 0)
    for (std::uint64_t& w : stops.words) w = word;
  stops.words[stops.count++] = word;
  stops.table[byte] = true;
}

// The first stop byte from bytes[i] on, or n. Eight bytes a step: a word's bytes that equal a
// stop byte are the zero bytes of word ^ stop, whose lowest is found exactly (a borrow marks
// only bytes above a zero byte), and bytes come in little-endian order.
std::size_t LayoutPacker::find_stop(const std::uint8_t* bytes, std::size_t i, std::size_t n, const StopBytes& stops) {
  static_assert(std::endian::native == std::endian::little);
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    std::uint64_t found = 0;
    for (const std::uint64_t stop : stops.words) {
      const std::uint64_t x = word ^ stop;
      found |= (x - ones) & ~x & highs;
    }
    if (found != 0) return i + static_cast<std::size_t>(std::countr_zero(found)) / 8;
  }
  while (i < n && !stops.table[bytes[i]]) ++i;
  return i;
}

std::string_view LayoutPacker::cell(std::size_t k) const {
  // In the input, the separator stands between a cell's end and the next one's start.
  const std::size_t start = k == 0 ? 0 : cell_ends_[k - 1] + (row_in_input_ ? 1 : 0);
  return std::string_view((row_in_input_ ? row_in_input_ : row_.data()) + start, cell_ends_[k] - start);
}

// A CSV or TSV row that starts at bytes[i] and ends within the bytes at hand, and has no quote
// (CSV) or backslash (TSV): its cells are read where they stand, as the byte by byte reading
// would take them, with no copy. Returns where the next row starts, or i (nothing taken) for
// any other row, a blank one included.
std::size_t LayoutPacker::take_whole_row(const std::uint8_t* bytes, std::size_t i, std::size_t n, bool& ok) {
  const auto* start = reinterpret_cast<const char*>(bytes + i);
  const auto* line_end = static_cast<const char*>(std::memchr(start, '\n', n - i));
  if (line_end == nullptr) return i;
  std::size_t length = static_cast<std::size_t>(line_end - start);
  if (length != 0 && start[length - 1] == '\r') --length;  // CR LF: the last cell's CR is no part of it
  if (length == 0) return i;
  const char special = csv_ ? '"' : '\\';
  if ((csv_ || !shape_.backslash_escapes.empty()) && std::memchr(start, special, length) != nullptr) return i;
  const char separator = shape_.separator[0];
  for (const char* p = start;;) {
    const auto* found = static_cast<const char*>(std::memchr(p, separator, length - static_cast<std::size_t>(p - start)));
    if (found == nullptr) break;
    cell_ends_.push_back(static_cast<std::size_t>(found - start));
    p = found + 1;
  }
  cell_ends_.push_back(length);
  row_in_input_ = start;
  ++line_;
  ok = row_of_cells();
  row_in_input_ = nullptr;
  return static_cast<std::size_t>(line_end - start) + i + 1;
}

void LayoutPacker::begin_file(std::string_view name) {
  name_ = name;
  line_ = 1;
  header_taken_ = shape_.keyed;  // JSON Lines name their fields in every row
  start_next_row();
}

bool LayoutPacker::take_bytes(const std::uint8_t* bytes, std::size_t n) {
  // Runs of bytes that mean nothing to the shape go into the cell at once; the others, one by
  // one through take().
  for (std::size_t i = 0; i < n;) {
    if (state_ == Cell::start && cell_ends_.empty() && row_.empty() && !shape_.keyed) {
      bool ok = true;
      const std::size_t next = take_whole_row(bytes, i, n, ok);
      if (!ok) return false;
      if (next != i) {
        i = next;
        continue;
      }
    }
    const bool quoted = state_ == Cell::quoted;
    const bool plain = state_ == Cell::plain || (state_ == Cell::start && !(csv_ && bytes[i] == '"'));
    if (quoted || plain) {
      const std::size_t j = find_stop(bytes, i, n, quoted ? quoted_stops_ : plain_stops_);
      if (j > i) {
        if (plain) state_ = Cell::plain;
        row_.append(reinterpret_cast<const char*>(bytes + i), j - i);
        i = j;
        if (i == n) break;
      }
      // The commonest stop, a separator after a plain cell, ends the cell here (as take() would).
      if (plain && !shape_.keyed && bytes[i] == static_cast<std::uint8_t>(shape_.separator[0])) {
        row_empty_ = false;
        end_cell();
        ++i;
        continue;
      }
    }
    if (!take(bytes[i++])) return false;
  }
  return true;
}

bool LayoutPacker::end_file() {
  if (state_ == Cell::quoted) return fail({}, "a quoted field does not end");
  if (!row_empty_ || row_.size() != cell_start_ || !cell_ends_.empty()) return end_row();
  if (!header_taken_) return fail({}, "no header line");
  return true;
}

bool LayoutPacker::pack_file(int fd, std::string_view name) {
  begin_file(name);
  const host::FileFacts facts = host::descriptor_facts(fd);
  progress_.begin(name, facts.error == 0 && facts.regular ? facts.size : 0);
  std::uint64_t read = 0;
  for (;;) {
    const host::TransferCount r = host::read_some(fd, input, sizeof input);
    if (r.error != 0) {
      report_name(program_, name, {": ", host::error_text(r.error)});
      return false;
    }
    if (r.count == 0) return end_file();
    if (!take_bytes(input, r.count)) return false;
    read += r.count;
    progress_.update(line_, read);
  }
}

// One byte of the input. CSV: fields in double quotes may hold commas, quotes (doubled) and
// line ends; TSV: \t, \n, \r and \\ stand for themselves; JSON Lines: whole lines.
bool LayoutPacker::take(std::uint8_t c) {
  if (c == '\n') ++line_;
  if (shape_.keyed) return take_in_line(c);
  switch (state_) {
    case Cell::quoted:
      return take_quoted(c);
    case Cell::quote_in_quoted:
      if (c == '"') {
        row_.push_back('"');
        state_ = Cell::quoted;
        return true;
      }
      break;
    case Cell::escape:
      return take_escaped(c);
    case Cell::start:
      if (csv_ && c == '"') {
        state_ = Cell::quoted;
        row_empty_ = false;
        return true;
      }
      break;
    case Cell::plain:
      break;
  }
  state_ = Cell::plain;
  return take_plain(c);
}

// JSON Lines: the line is the row, read whole at its end.
bool LayoutPacker::take_in_line(std::uint8_t c) {
  if (c == '\n') return end_row();
  row_.push_back(static_cast<char>(c));
  return true;
}

// Inside a CSV field's quotes: everything is the field's but the quote.
bool LayoutPacker::take_quoted(std::uint8_t c) {
  if (c == '"')
    state_ = Cell::quote_in_quoted;
  else
    row_.push_back(static_cast<char>(c));
  return true;
}

// The byte after a backslash: the byte its letter stands for in the shape's row.
bool LayoutPacker::take_escaped(std::uint8_t c) {
  const std::string_view escapes = shape_.backslash_escapes;
  for (std::size_t k = 0; k + 1 < escapes.size(); k += 2) {
    if (escapes[k] != static_cast<char>(c)) continue;
    row_.push_back(escapes[k + 1]);
    state_ = Cell::plain;
    return true;
  }
  return fail({}, "a backslash before a byte that it does not escape");
}

// A byte outside quotes: a line end, a separator, an escaping backslash or the cell's own.
bool LayoutPacker::take_plain(std::uint8_t c) {
  const char ch = static_cast<char>(c);
  if (c == '\n') {
    if (row_.size() != cell_start_ && row_.back() == '\r') row_.pop_back();
    return end_row();
  }
  if (ch == shape_.separator[0]) {
    row_empty_ = false;
    return end_cell();
  }
  if (!shape_.backslash_escapes.empty() && c == '\\') {
    state_ = Cell::escape;
    return true;
  }
  row_.push_back(ch);
  return true;
}

bool LayoutPacker::end_cell() {
  cell_ends_.push_back(row_.size());
  cell_start_ = row_.size();
  state_ = Cell::start;
  return true;
}

bool LayoutPacker::end_row() {
  bool ok = true;
  if (shape_.keyed) {
    if (row_.find_first_not_of(" \t\r") != std::string::npos) ok = json_row();
  } else {
    const bool blank = row_empty_ && row_.empty() && cell_ends_.empty();
    end_cell();
    if (!blank) return row_of_cells();
  }
  start_next_row();
  return ok;
}

// A row's cells read (not a blank row): the header or a record; then the next row.
bool LayoutPacker::row_of_cells() {
  const bool ok = header_taken_ ? record_row() : header_row();
  start_next_row();
  return ok;
}

void LayoutPacker::start_next_row() {
  row_.clear();
  cell_ends_.clear();
  cell_start_ = 0;
  row_empty_ = true;
  state_ = Cell::start;
  row_line_ = line_;
}

bool LayoutPacker::header_row() {
  columns_.assign(cell_ends_.size(), -1);
  std::vector<bool> seen(pack_.shown.size());
  for (std::size_t k = 0; k < cell_ends_.size(); ++k) {
    const std::string_view name = cell(k);
    if (is_column_before_fields(name)) continue;
    const long place = shown_place(pack_, name);
    if (place < 0) return fail(name, "no field of the layout has this name");
    if (seen[static_cast<std::size_t>(place)]) return fail(name, "the header names it twice");
    seen[static_cast<std::size_t>(place)] = true;
    columns_[k] = place;
  }
  for (std::size_t i = 0; i < seen.size(); ++i)
    if (!seen[i]) return fail(pack_.layout.fields[pack_.shown[i]].name, "the header lacks this field");
  header_taken_ = true;
  return true;
}

bool LayoutPacker::record_row() {
  if (cell_ends_.size() != columns_.size()) {
    char got[24], want[24];
    return fail({}, "the row has ", std::string(decimal(cell_ends_.size(), got)) + " columns, the header " +
                                        std::string(decimal(columns_.size(), want)));
  }
  std::fill(record_.begin(), record_.end(), 0);
  for (std::size_t k = 0; k < columns_.size(); ++k)
    if (columns_[k] >= 0 && !put_field(static_cast<std::size_t>(columns_[k]), cell(k))) return false;
  return write_record();
}

bool LayoutPacker::json_row() {
  std::fill(record_.begin(), record_.end(), 0);
  json_.texts.resize(pack_.shown.size());
  json_.seen.assign(pack_.shown.size(), false);
  if (const char* problem = read_json_row(row_, pack_, json_, json_column_)) return fail(json_column_, problem);
  for (std::size_t i = 0; i < pack_.shown.size(); ++i) {
    if (!json_.seen[i]) return fail(pack_.layout.fields[pack_.shown[i]].name, "the line lacks this field");
    if (!put_field(i, json_.texts[i])) return false;
  }
  return write_record();
}

// A text field in an encoding of iconv's: its bytes as encode_field writes a built-in one's.
static records::EncodeStatus put_text_field(const records::Field& field, std::string_view text, const TextEncoding& encoding,
                                     std::uint8_t* record) {
  using records::FieldType;
  std::uint8_t* const at = record + field.offset;
  const bool counted = field.type == FieldType::string;
  const std::size_t room = field.type == FieldType::character ? 4 : field.room;
  static std::uint8_t bytes[4 * 65536];
  const records::EncodedText encoded = encoding.encode(text, bytes, std::min(room, sizeof bytes));
  if (encoded.status != records::EncodeStatus::ok) return encoded.status;
  if (field.type == FieldType::character) {
    if (encoded.length != 1) return records::EncodeStatus::not_one_character;
    *at = bytes[0];
    return records::EncodeStatus::ok;
  }
  std::size_t length = encoded.length;
  if (!counted)
    while (length > 0 && bytes[length - 1] == 0) --length;  // a chars text's zeros at its end are its room
  if (counted) *at = static_cast<std::uint8_t>(length);
  std::memcpy(at + (counted ? 1 : 0), bytes, length);
  return records::EncodeStatus::ok;
}

bool LayoutPacker::put_field(std::size_t place, std::string_view text) {
  const records::Field& field = *shown_fields_[place];
  const records::EncodeStatus status =
      texts_through_iconv_ && is_text(field.type)
          ? put_text_field(field, text, pack_.encoding, record_.data())
          : records::encode_field(field, text, pack_.encoding.builtin(), pack_.real48_parse, record_.data());
  return status == records::EncodeStatus::ok || field_fails(field, status);
}

// A value that does not fit its field, named (apart, so that the path of a good one is short).
bool LayoutPacker::field_fails(const records::Field& field, records::EncodeStatus status) {
  const std::string more = status == records::EncodeStatus::out_of_range
                               ? " for " + std::string(records::type_name(field.type))
                               : std::string();
  return fail(field.name, records::status_text(status), more);
}

bool LayoutPacker::write_record() {
  out_.put(std::string_view(reinterpret_cast<const char*>(record_.data()), record_.size()));
  return out_.error() == 0;
}

bool LayoutPacker::fail(std::string_view column, std::string_view reason, std::string_view more) {
  char number[24];
  const std::string_view line = decimal(row_line_, number);
  if (column.empty())
    report_name(program_, name_, {": line ", line, ": ", reason, more});
  else
    report_name(program_, name_, {": line ", line, ", column ", column, ": ", reason, more});
  return false;
}

}  // namespace datafile
