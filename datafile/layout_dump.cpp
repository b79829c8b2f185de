// SPDX-License-Identifier: MIT
// real48dump --layout: see layout_dump.h.
#include "datafile/layout_dump.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "datafile/command_line.h"
#include "datafile/dump_lines.h"
#include "host/data_files.h"

namespace datafile {
namespace {

constexpr std::size_t max_layout_text = std::size_t{1} << 20;

char* put(char* p, std::string_view text) {
  if (text.empty()) return p;
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// A float's text is a number unless it spells a NaN, an infinity or an 80-bit oddity.
bool is_number_text(std::string_view text) {
  const std::size_t digit = text.starts_with('-') ? 1 : 0;
  return text.size() > digit && text[digit] >= '0' && text[digit] <= '9';
}

// JSON has no NaN or infinity: the usual names, as strings.
std::string_view json_word(std::string_view text) {
  if (text == "nan") return "NaN";
  if (text == "inf") return "Infinity";
  if (text == "-inf") return "-Infinity";
  return text;
}

// The whole of a layout file, at most max_layout_text bytes: 0 or the error number.
int read_whole(const char* path, std::string& text) {
  const host::DescriptorResult opened = host::open_for_reading(path);
  if (opened.error != 0) return opened.error;
  char block[65536];
  int error = 0;
  for (;;) {
    const host::TransferCount got = host::read_some(opened.fd, block, sizeof block);
    if (got.error != 0) {
      error = got.error;
      break;
    }
    if (got.count == 0) break;
    if (text.size() + got.count > max_layout_text) {
      error = EFBIG;
      break;
    }
    text.append(block, got.count);
  }
  host::close_descriptor(opened.fd);
  return error;
}

// "00" to "99": two digits a step.
constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The digits of n at p (20 bytes of room): their count from n's bit length, then two at a time
// from the last.
char* put_decimal(char* p, std::uint64_t n) {
  static constexpr std::uint64_t powers[20] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull,
                                               10000000ull, 100000000ull, 1000000000ull, 10000000000ull,
                                               100000000000ull, 1000000000000ull, 10000000000000ull,
                                               100000000000000ull, 1000000000000000ull, 10000000000000000ull,
                                               100000000000000000ull, 1000000000000000000ull,
                                               10000000000000000000ull};
  const int bits = 64 - std::countl_zero(n | 1);
  const int guess = (bits * 1233) >> 12;  // bits * log10(2), rounded down: the count or one less
  const int length = guess + ((n | 1) >= powers[guess] ? 1 : 0);  // 0 has one digit too
  char* q = p + length;
  while (n >= 100) {
    q -= 2;
    std::memcpy(q, &digit_pairs[(n % 100) * 2], 2);
    n /= 100;
  }
  if (n >= 10) {
    std::memcpy(q - 2, &digit_pairs[n * 2], 2);
  } else {
    q[-1] = static_cast<char>('0' + n);
  }
  return p + length;
}

char* put_decimal(char* p, std::int64_t n) {
  if (n >= 0) return put_decimal(p, static_cast<std::uint64_t>(n));
  *p = '-';
  return put_decimal(p + 1, 0 - static_cast<std::uint64_t>(n));
}

// What the dump does with one shown field, chosen once per file so that a line is one loop
// over a plain array: the type's reading and writing without looking at the type again.
enum class ColumnKind : std::uint8_t { signed_integer, unsigned_integer, real48, boolean, text, bytes, float_number };

constexpr ColumnKind column_kind(records::FieldType type) {
  using records::FieldType;
  switch (type) {
    case FieldType::int8:
    case FieldType::int16:
    case FieldType::int32:
    case FieldType::int64:
      return ColumnKind::signed_integer;
    case FieldType::uint8:
    case FieldType::uint16:
    case FieldType::uint32:
    case FieldType::uint64:
      return ColumnKind::unsigned_integer;
    case FieldType::real48:
      return ColumnKind::real48;
    case FieldType::boolean:
      return ColumnKind::boolean;
    case FieldType::character:
    case FieldType::string:
    case FieldType::chars:
      return ColumnKind::text;
    case FieldType::bytes:
      return ColumnKind::bytes;
    default:
      return ColumnKind::float_number;
  }
}

struct Column {
  const records::Field* field;
  ColumnKind kind;
  std::uint32_t start, start_length;  // the column's start (separator, key, quote) in starts_
};

// The bytes a shape's escaper for record texts changes; a text without any of them it writes
// as it stands (put_quoted_text within its quotes), so the dump decodes it straight into the
// line and escapes only a text that needs it. An escaper not named here changes every text.
// (Told apart at run time: the addresses of functions are no constants in every build.)
std::array<bool, 256> escaped_bytes(TextEscaper escape) {
  std::array<bool, 256> bytes{};
  for (std::size_t c = 0; c < 256; ++c) {
    if (escape == put_csv_name)
      bytes[c] = c == ',' || c == '"' || c == '\r' || c == '\n';
    else if (escape == put_tsv_name)
      bytes[c] = c == '\t' || c == '\n' || c == '\r' || c == '\\';
    else if (escape == put_json_name)
      bytes[c] = c < 32 || c == 127 || c == '"' || c == '\\';  // a decoded text is UTF-8 already
    else if (escape == put_quoted_text)
      bytes[c] = c < 32 || c == 127 || c == '"' || c == '\\' || c == 0xC2;  // 0xC2: C1 controls
    else
      bytes[c] = true;
  }
  return bytes;
}

// The lines of one file in the shape of line_shapes[shape], as the records come.
template <std::size_t shape>
class LayoutSink final : public RecordSink {
  static constexpr const LineShape& shape_ = line_shapes[shape];

 public:
  LayoutSink(const DumpRun& run, Output& out, std::string_view file, std::string_view name_field)
      : run_(run),
        dump_(*run.layout),
        out_(out),
        file_(file),
        name_field_(name_field),
        record_(run.slice.skip),
        number_(make_counter(run.slice.skip)),
        offset_(make_counter(run.slice.skip_bytes + run.slice.skip * dump_.layout.record_size)),
        offset_step_(make_counter(dump_.layout.record_size)),
        line_(dump_.line_room + name_field.size()),
        text_(std::max(records::field_text_room(dump_.layout), TextEncoding::utf8_room(dump_.layout.record_size))) {
    for (const std::size_t k : dump_.shown) {
      const records::Field& field = dump_.layout.fields[k];
      const auto start = static_cast<std::uint32_t>(starts_.size());
      starts_.append(shape_.separator);
      if (shape_.keyed) starts_.append("\"").append(field.name).append("\":");
      const ColumnKind kind = column_kind(field.type);
      // Quotes around what is always text; a real48 field's by its form, a float's by its text.
      if (kind == ColumnKind::bytes || kind == ColumnKind::text) starts_.append(shape_.text_quote);
      columns_.push_back({&field, kind, start, static_cast<std::uint32_t>(starts_.size()) - start});
      starts_.append(16, '\0');  // so that a short start is copied as one 16-byte word
    }
  }

  bool records(const std::uint8_t* first, std::size_t n) override {
    const std::size_t size = dump_.layout.record_size;
    const std::size_t room = line_.size();
    for (std::size_t i = 0; i < n; ++i, ++record_) {
      // Straight into the output's block when a line fits it, else through a line of its own.
      if (room <= Output::capacity) {
        if (!out_.reserve(room)) return false;
        out_.advance(put_line(out_.cursor(), first + i * size));
      } else {
        const char* end = put_line(line_.data(), first + i * size);
        out_.put(std::string_view(line_.data(), static_cast<std::size_t>(end - line_.data())));
        if (out_.error() != 0) return false;
      }
      add(number_, one_);
      add(offset_, offset_step_);
    }
    return true;
  }

  bool damaged() const { return damaged_; }

 private:
  char* put_line(char* p, const std::uint8_t* record) {
    p = put(p, shape_.open);
    p = put(p, name_field_);
    if constexpr (shape_.keyed) p = put(p, "\"record\":");
    p = put_number(p, number_);
    p = put(p, offset_start_.view());
    p = put_number(p, offset_);
    for (const Column& column : columns_) {
      p = put_start(p, column);
      p = put_field(p, column, record);
    }
    return put(p, line_end_.view());
  }

  // A column's start: a short one (a separator; a key of up to 11 bytes) as one 16-byte copy,
  // whose bytes past it what follows writes over (a line's room has 16 bytes a field for it).
  char* put_start(char* p, const Column& column) const {
    const char* start = starts_.data() + column.start;
    if (column.start_length <= 16)
      std::memcpy(p, start, 16);
    else
      std::memcpy(p, start, column.start_length);
    return p + column.start_length;
  }

  char* put_field(char* p, const Column& column, const std::uint8_t* record) {
    const records::Field& field = *column.field;
    switch (column.kind) {
      case ColumnKind::signed_integer:
        return put_decimal(p, records::read_signed(field, record));
      case ColumnKind::unsigned_integer:
        return put_decimal(p, records::read_unsigned(field, record));
      case ColumnKind::real48: {
        const real48::Real48 x = records::read_real48(field, record);
        if (dump_.real_form.json_number) return dump_.real_form.put(p, x);
        char* const start = put(p, shape_.text_quote);
        return put(dump_.real_form.put(start, x), shape_.text_quote);
      }
      case ColumnKind::boolean:
        return put_bool(p, field, record);
      case ColumnKind::text:
        return put_text_field(p, field, record);
      case ColumnKind::bytes:
        return put(put_hex(p, record + field.offset, field.size), shape_.text_quote);
      case ColumnKind::float_number:
        break;
    }
    const records::FieldText t = records::format_field(field, record, records::Encoding::utf8, p, text_.size());
    const std::string_view text(p, t.length);
    if (is_number_text(text)) return p + t.length;
    // NaN, an infinity or an 80-bit oddity: a word in quotes (and JSON's names for some).
    const std::string_view word(static_cast<char*>(std::memcpy(text_.data(), p, t.length)), t.length);
    return put_quoted(p, shape_.keyed ? json_word(word) : word, shape_.escape);
  }

  // "true", "false", or a damaged byte's number (no JSON literal, but a number it stays).
  char* put_bool(char* p, const records::Field& field, const std::uint8_t* record) {
    const records::BoolValue b = records::read_bool(field, record);
    if (b.damaged) {
      report(field, records::FieldStatus::bad_bool);
      return std::to_chars(p, p + 4, b.byte).ptr;
    }
    return put(p, b.value ? std::string_view("true") : std::string_view("false"));
  }

  // Bytes as "81 00 7F": two digits and a blank each from one table, the last blank dropped.
  static char* put_hex(char* p, const std::uint8_t* bytes, std::uint32_t n) {
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint32_t text = hex_and_blanks[bytes[k]];
      std::memcpy(p + 3 * k, &text, 4);  // its blanks are written over by what comes next
    }
    return p + 3 * n - 1;
  }

  // A text decoded straight into the line; escaped (through a copy) only when it holds a byte
  // that the shape's escaper changes.
  char* put_text_field(char* p, const records::Field& field, const std::uint8_t* record) {
    const records::FieldBytes bytes = records::read_bytes(field, record);
    char* const text = escaper_quotes ? p + 1 : p;
    const records::DecodedText decoded = dump_.encoding.decode(bytes.data, bytes.length, text);
    if (bytes.damaged) report(field, records::FieldStatus::string_too_long);
    if (decoded.bad_bytes != 0) report(field, records::FieldStatus::bad_character);
    bool plain = true;
    for (std::size_t k = 0; k < decoded.length; ++k) plain &= !escaped_[static_cast<std::uint8_t>(text[k])];
    if (plain) {
      if (!escaper_quotes) return put(text + decoded.length, shape_.text_quote);
      *p = '"';
      text[decoded.length] = '"';
      return text + decoded.length + 1;
    }
    std::memcpy(text_.data(), text, decoded.length);
    return put(shape_.text_escape(p, std::string_view(text_.data(), decoded.length)), shape_.text_quote);
  }

  // A text that is no number: a word (escaped as names are) or a text (as texts are).
  static char* put_quoted(char* p, std::string_view text, TextEscaper escape) {
    return put(escape(put(p, shape_.text_quote), text), shape_.text_quote);
  }

  void report(const records::Field& field, records::FieldStatus status) {
    damaged_ = true;
    char number[24];
    report_name(run_.program, file_,
                {": record ", decimal(record_, number), ", field ", field.name, ": ", records::status_text(status)});
  }

  static constexpr FixedText offset_start_ = column_start(shape_, "offset");
  static constexpr FixedText line_end_ = joined({shape_.close, "\n"});

  const DumpRun& run_;
  const LayoutDump& dump_;
  Output& out_;
  std::string_view file_, name_field_;
  std::uint64_t record_;
  DecimalCounter number_, offset_, offset_step_, one_ = make_counter(1);
  const std::array<bool, 256> escaped_ = escaped_bytes(shape_.text_escape);
  // put_quoted_text puts a text in quotes itself; the other escapers quote only what needs it.
  const bool escaper_quotes = shape_.text_escape == put_quoted_text;
  std::vector<Column> columns_;
  std::string starts_;
  std::vector<char> line_, text_;
  bool damaged_ = false;
};

template <std::size_t shape>
SliceEnd dump_in_shape(int fd, std::string_view name, std::string_view name_field, const DumpRun& run, Output& out,
                       Progress& progress) {
  LayoutSink<shape> sink(run, out, name, name_field);
  const SliceEnd end = read_slice(fd, run.program, name, run.slice, sink, progress);
  return end == SliceEnd::whole && sink.damaged() ? SliceEnd::failed : end;
}
static_assert(shape_count == 4, "dump_by_layout has a case for each shape");

}  // namespace

int parse_layout_option(std::string_view program, std::string_view given, std::uint64_t record_size,
                        records::Layout& layout) {
  std::string text;
  std::string_view source = "--layout";
  if (given.starts_with('@')) {
    const std::string path(given.substr(1));
    if (const int error = read_whole(path.c_str(), text); error != 0) {
      report_name(program, path, {": ", host::error_text(error)});
      return exit_failure;
    }
    source = given.substr(1);
  } else {
    text = given;
  }
  records::LayoutResult parsed = records::parse_layout(text, record_size);
  if (!parsed.ok()) {
    report_name(program, source, {": ", parsed.error.message});
    return exit_usage;
  }
  if (parsed.layout.record_size > max_span) {
    char number[24];
    report_name(program, source, {": records of more than ", decimal(max_span, number), " bytes are not supported"});
    return exit_usage;
  }
  layout = std::move(parsed.layout);
  return exit_ok;
}

int read_layout(std::string_view program, std::string_view given, std::uint64_t record_size, LayoutDump& dump) {
  if (const int status = parse_layout_option(program, given, record_size, dump.layout); status != exit_ok)
    return status;
  dump.shown = records::shown_fields(dump.layout);
  std::size_t room = 128;  // the fixed texts, the record number and the offset
  for (const std::size_t k : dump.shown) {
    const records::Field& field = dump.layout.fields[k];
    const std::size_t text = std::max(records::field_text_room(field), TextEncoding::utf8_room(field.room));
    room += 2 * field.name.size() + 16 + 6 * text + value_room;
  }
  dump.line_room = room;
  return exit_ok;
}

int place_layout(std::string_view program, const LayoutRequest& request, LayoutDump& dump, DumpSetup& setup) {
  DumpRun& run = setup.run;
  if (request.fields_given) return usage_error(program, "--field-offset does not go with", "--layout");
  const int read = read_layout(program, request.layout, request.record_size_given ? run.slice.record_size : 0, dump);
  if (read != exit_ok) return read;
  if (!dump.encoding.open(request.encoding)) return usage_error(program, "unknown encoding in", request.encoding);
  dump.real_form = request.real_form;
  run.slice.record_size = dump.layout.record_size;
  run.slice.span_start = 0;
  run.slice.span_length = dump.layout.record_size;
  // Offsets of the slice stay within 64 bits.
  if (run.slice.skip_bytes > static_cast<std::uint64_t>(INT64_MAX) ||
      run.slice.skip > (static_cast<std::uint64_t>(INT64_MAX) - run.slice.skip_bytes) / run.slice.record_size)
    return usage_error(program, "--skip too large for the record size in", "--skip");
  run.layout = &dump;
  run.shape = setup.shape;
  return exit_ok;
}

std::string header_of_layout(const LineShape& shape, const LayoutDump& dump, bool named) {
  if (!shape.header) return {};
  std::string line = named ? "file" : "";
  for (const std::string_view column : {std::string_view("record"), std::string_view("offset")})
    line.append(line.empty() ? "" : shape.separator).append(column);
  for (const std::size_t k : dump.shown) line.append(shape.separator).append(dump.layout.fields[k].name);
  return line + "\n";
}

SliceEnd dump_by_layout(int fd, std::string_view name, std::string_view name_field, const DumpRun& run,
                        Output& out, Progress& progress) {
  switch (run.shape) {
    case shape_named("text"):
      return dump_in_shape<shape_named("text")>(fd, name, name_field, run, out, progress);
    case shape_named("csv"):
      return dump_in_shape<shape_named("csv")>(fd, name, name_field, run, out, progress);
    case shape_named("tsv"):
      return dump_in_shape<shape_named("tsv")>(fd, name, name_field, run, out, progress);
    default:
      return dump_in_shape<shape_named("jsonl")>(fd, name, name_field, run, out, progress);
  }
}

}  // namespace datafile
