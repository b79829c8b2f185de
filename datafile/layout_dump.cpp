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
#include "records/decimal_digits.h"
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

// The bytes at p as a little-endian word: an integer field's (the low `width` bytes) or eight
// bytes of a text. A record's span has 8 more bytes readable after it, so the load never
// leaves the block even for the last field of the last record.
std::uint64_t load_word(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

inline constexpr std::uint64_t low_bits = 0x0101010101010101ull;
inline constexpr std::uint64_t high_bits = 0x8080808080808080ull;

// Eight digits as text at p, in the order they are read.
void store_digits(char* p, std::uint64_t digits) {
  digits += ascii_zeros;
  if constexpr (std::endian::native == std::endian::big) digits = __builtin_bswap64(digits);
  std::memcpy(p, &digits, 8);
}

// The count of n's digits (0 has one digit too).
int decimal_length(std::uint64_t n) { return records::digits::count(n | 1); }

// For n below 2^32, by its highest bit b: the count of digits of 2^b in the high half, and in
// the low half 2^32 less the power of ten that the numbers of that bit length may reach, so
// that n added carries one more digit into the count exactly when n reaches that power.
constexpr std::array<std::uint64_t, 32> digit_count_steps = [] {
  std::array<std::uint64_t, 32> steps{};
  for (int b = 0; b < 32; ++b) {
    const std::uint64_t low = std::uint64_t{1} << b, high = (low << 1) - 1;
    std::uint64_t digits = 1, power = 10;
    while (power <= low) ++digits, power *= 10;
    steps[b] = digits << 32 | (power <= high ? (std::uint64_t{1} << 32) - power : 0);
  }
  return steps;
}();

// The count of n's digits: a load and an add. The line's next column goes where they end, so
// the later columns wait for this count alone, not for the multiplications that make the
// digits.
int decimal_length(std::uint32_t n) {
  return static_cast<int>((n + digit_count_steps[31 - std::countl_zero(n | 1)]) >> 32);
}

// The digits of n at p (16 bytes of room): up to eight as one word, its leading zeros shifted
// out; from 10^8 (up to 42), the digits before those eight from the table of pairs.
char* put_decimal(char* p, std::uint32_t n) {
  constexpr std::uint32_t e8 = 100'000'000;
  const int length = decimal_length(n);
  if (n < e8) {
    store_digits(p, records::digits::eight_lanes(n) >> 8 * (8 - length));
  } else {
    const std::uint32_t high = n / e8;
    std::memcpy(p, records::digits::pairs + 2 * high + (length == 9), 2);
    store_digits(p + length - 8, records::digits::eight_lanes(n - high * e8));
  }
  return p + length;
}

// The digits of n at p (24 bytes of room): eight at a time, the first group's leading zeros
// shifted out.
char* put_decimal(char* p, std::uint64_t n) {
  constexpr std::uint64_t e8 = 100'000'000, e16 = e8 * e8;
  if (n <= UINT32_MAX) return put_decimal(p, static_cast<std::uint32_t>(n));
  const int length = decimal_length(n);
  if (length <= 16) {
    const std::uint64_t high = n / e8;
    store_digits(p, records::digits::eight_lanes(static_cast<std::uint32_t>(high)) >> 8 * (16 - length));
    store_digits(p + length - 8, records::digits::eight_lanes(static_cast<std::uint32_t>(n - high * e8)));
  } else {
    const std::uint64_t top = n / e16, rest = n % e16, middle = rest / e8;
    store_digits(p, records::digits::eight_lanes(static_cast<std::uint32_t>(top)) >> 8 * (24 - length));
    store_digits(p + length - 16, records::digits::eight_lanes(static_cast<std::uint32_t>(middle)));
    store_digits(p + length - 8, records::digits::eight_lanes(static_cast<std::uint32_t>(rest - middle * e8)));
  }
  return p + length;
}

// A signed number: "-" (written over when it is not negative), then its magnitude.
template <typename Magnitude, typename Signed>
char* put_signed_decimal(char* p, Signed n) {
  *p = '-';
  const bool negative = n < 0;
  const auto bits = static_cast<Magnitude>(n);
  return put_decimal(p + negative, negative ? static_cast<Magnitude>(0 - bits) : bits);
}

// What the dump does with one shown field, chosen once per file so that a line is one loop
// over a plain array: the type's reading and writing without looking at the type again.
enum class ColumnKind : std::uint8_t {
  signed_integer,  // int8 to int32: their magnitudes in 32 bits
  unsigned_integer,
  signed_long,
  unsigned_long,
  real48,
  boolean,
  character,
  string,
  chars,
  bytes,
  float_number
};

constexpr ColumnKind column_kind(records::FieldType type) {
  using records::FieldType;
  switch (type) {
    case FieldType::int8:
    case FieldType::int16:
    case FieldType::int32:
      return ColumnKind::signed_integer;
    case FieldType::int64:
      return ColumnKind::signed_long;
    case FieldType::uint8:
    case FieldType::uint16:
    case FieldType::uint32:
      return ColumnKind::unsigned_integer;
    case FieldType::uint64:
      return ColumnKind::unsigned_long;
    case FieldType::real48:
      return ColumnKind::real48;
    case FieldType::boolean:
      return ColumnKind::boolean;
    case FieldType::character:
      return ColumnKind::character;
    case FieldType::string:
      return ColumnKind::string;
    case FieldType::chars:
      return ColumnKind::chars;
    case FieldType::bytes:
      return ColumnKind::bytes;
    default:
      return ColumnKind::float_number;
  }
}

constexpr bool is_text(ColumnKind kind) {
  return kind == ColumnKind::character || kind == ColumnKind::string || kind == ColumnKind::chars;
}

// A shown field as the line loop needs it, all in one record: where its bytes are, what it is,
// and its start (separator, key, quote) held inline when short.
struct Column {
  char start[16];            // the start's bytes, zeros after it: copied as one 16-byte word
  std::uint32_t offset;      // of the field's first byte in the record
  std::uint32_t room;        // string, chars, bytes: N; the integers: their width
  std::uint32_t start_length;
  ColumnKind kind;
  std::uint8_t unused_bits;  // an integer's bits above its width in a 64-bit word
  const char* long_start;    // the start when it is longer than 16 bytes
  const records::Field* field;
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

// Eight bytes of text at a time, for an encoding whose ASCII bytes are themselves: a word is
// copied as it stands when it holds no byte from 0x80 up, none below 0x20 and none of up to
// three others that the shape escapes. The test of each byte borrows only into the bytes after
// it, so it is exact for a word's first bytes whatever follows them; a byte below 0x20 that
// the shape keeps (a tab in CSV) only sends the text the slow way, which decides it exactly.
struct AsciiWords {
  bool usable = false;
  std::uint64_t escaped[3]{};  // each escaped byte from 0x20 to 0x7F in every byte of a word
};

AsciiWords ascii_words(const std::array<bool, 256>& escaped) {
  AsciiWords words;
  int count = 0;
  for (std::size_t c = 0x20; c < 0x80; ++c) {
    if (!escaped[c]) continue;
    if (count == 3) return {};
    words.escaped[count++] = low_bits * c;
  }
  // The slots left over test for 0x80, which the top bit has caught already.
  for (int k = count; k < 3; ++k) words.escaped[k] = low_bits * 0x80;
  words.usable = true;
  return words;
}

// The top bit of each byte of the word that may need more than a copy.
std::uint64_t unsafe_bytes(std::uint64_t word, const AsciiWords& words) {
  std::uint64_t found = word | ((word - low_bits * 0x20) & ~word);
  for (const std::uint64_t c : words.escaped) {
    const std::uint64_t same = word ^ c;
    found |= (same - low_bits) & ~same;
  }
  return found & high_bits;
}

// What the decode of a text found: a byte with no character, a byte the shape escapes.
enum : std::uint8_t { no_character = 1, needs_escape = 2 };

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
      std::string start(shape_.separator);
      if (shape_.keyed) start.append("\"").append(field.name).append("\":");
      const ColumnKind kind = column_kind(field.type);
      // Quotes around what is always text; a real48 field's by its form, a float's by its text.
      if (kind == ColumnKind::bytes || is_text(kind)) start.append(shape_.text_quote);
      Column column{};
      column.offset = field.offset;
      column.room = field.room;
      column.kind = kind;
      column.unused_bits = static_cast<std::uint8_t>(64 - 8 * std::min<std::uint32_t>(field.size, 8));
      column.start_length = static_cast<std::uint32_t>(start.size());
      column.field = &field;
      if (start.size() <= sizeof column.start) std::memcpy(column.start, start.data(), start.size());
      long_starts_.push_back(std::move(start));
      columns_.push_back(column);
    }
    // The long starts' places, now that their vector has stopped growing.
    for (std::size_t k = 0; k < columns_.size(); ++k) columns_[k].long_start = long_starts_[k].data();
    if (dump_.encoding.by_table()) {
      by_table_ = true;
      for (std::size_t b = 0; b < 256; ++b) {
        const TextEncoding::ByteText& entry = dump_.encoding.byte_text(static_cast<std::uint8_t>(b));
        std::memcpy(&byte_words_[b], &entry, 8);
        byte_flags_[b] = dump_.encoding.has_no_character(static_cast<std::uint8_t>(b)) ? no_character : 0;
        for (std::size_t j = 0; j < entry.length; ++j)
          if (escaped_[static_cast<std::uint8_t>(entry.utf8[j])]) byte_flags_[b] |= needs_escape;
      }
      if (std::endian::native == std::endian::little && dump_.encoding.ascii_is_itself())
        ascii_words_ = ascii_words(escaped_);
    }
  }

  bool records(const std::uint8_t* first, std::size_t n) override {
    const std::size_t size = dump_.layout.record_size;
    const std::size_t room = line_.size();
    // Counters and columns in locals: the compiler must assume that each byte stored of a
    // line may change any member, and would load them again after every one.
    DecimalCounter number = number_, offset = offset_;
    const DecimalCounter step = offset_step_, one = make_counter(1);
    const Column* const columns = columns_.data();
    const Column* const columns_end = columns + columns_.size();
    bool ok = true;
    if (room <= Output::capacity) {
      // Straight into the output's block. (The room is checked line by line: reserving it for
      // many lines at once would flush blocks that are mostly empty, the longest line's room
      // being several times a line's length.)
      for (std::size_t i = 0; i < n; ++i) {
        if (!out_.reserve(room)) {
          ok = false;
          break;
        }
        out_.advance(put_line(out_.cursor(), first + i * size, number, offset, columns, columns_end));
        add(number, one);
        add(offset, step);
        ++record_;
      }
    } else {
      // A line longer than the block: through a line of its own.
      for (std::size_t i = 0; i < n; ++i) {
        const char* end = put_line(line_.data(), first + i * size, number, offset, columns, columns_end);
        out_.put(std::string_view(line_.data(), static_cast<std::size_t>(end - line_.data())));
        if (out_.error() != 0) {
          ok = false;
          break;
        }
        add(number, one);
        add(offset, step);
        ++record_;
      }
    }
    number_ = number;
    offset_ = offset;
    return ok;
  }

  bool damaged() const { return damaged_; }

 private:
  [[gnu::always_inline]] char* put_line(char* p, const std::uint8_t* record, const DecimalCounter& number,
                                        const DecimalCounter& offset, const Column* column,
                                        const Column* columns_end) {
    p = put(p, shape_.open);
    p = put(p, name_field_);
    if constexpr (shape_.keyed) p = put(p, "\"record\":");
    p = put_number(p, number);
    p = put(p, offset_start_.view());
    p = put_number(p, offset);
    for (; column != columns_end; ++column) {
      p = put_start(p, *column);
      p = put_field(p, *column, record);
    }
    return put(p, line_end_.view());
  }

  // A column's start: a short one (a separator; a key of up to 11 bytes) as one 16-byte copy,
  // whose bytes past it what follows writes over (a line's room has 16 bytes a field for it).
  static char* put_start(char* p, const Column& column) {
    if (column.start_length <= sizeof column.start)
      std::memcpy(p, column.start, sizeof column.start);
    else
      std::memcpy(p, column.long_start, column.start_length);
    return p + column.start_length;
  }

  char* put_field(char* p, const Column& column, const std::uint8_t* record) {
    const std::uint8_t* const bytes = record + column.offset;
    switch (column.kind) {
      case ColumnKind::signed_integer: {
        // One load, and the sign extended from the field's width by the shifts.
        const auto word = static_cast<std::int64_t>(load_word(bytes) << column.unused_bits);
        return put_signed_decimal<std::uint32_t>(p, static_cast<std::int32_t>(word >> column.unused_bits));
      }
      case ColumnKind::unsigned_integer:
        return put_decimal(p, static_cast<std::uint32_t>(load_word(bytes) << column.unused_bits >> column.unused_bits));
      case ColumnKind::signed_long:
        return put_signed_decimal<std::uint64_t>(p, static_cast<std::int64_t>(load_word(bytes)));
      case ColumnKind::unsigned_long:
        return put_decimal(p, load_word(bytes));
      case ColumnKind::real48: {
        real48::Real48 x;
        std::memcpy(x.bytes, bytes, 6);
        if (dump_.real_form.json_number) return dump_.real_form.put(p, x);
        char* const start = put(p, shape_.text_quote);
        return put(dump_.real_form.put(start, x), shape_.text_quote);
      }
      case ColumnKind::boolean:
        return put_bool(p, column, bytes[0]);
      case ColumnKind::character:
        return put_text_field(p, column, bytes, 1, false);
      case ColumnKind::string: {
        const std::uint32_t length = bytes[0];
        if (length > column.room) return put_text_field(p, column, bytes + 1, column.room, true);
        return put_text_field(p, column, bytes + 1, length, false);
      }
      case ColumnKind::chars:
        return put_text_field(p, column, bytes, chars_length(bytes, column.room), false);
      case ColumnKind::bytes:
        return put(put_hex(p, bytes, column.room), shape_.text_quote);
      case ColumnKind::float_number:
        break;
    }
    return put_float(p, *column.field, record);
  }

  // A float's shortest text; NaN, an infinity or an 80-bit oddity as a word in quotes (and
  // JSON's names for some).
  char* put_float(char* p, const records::Field& field, const std::uint8_t* record) {
    const records::FieldText t = records::format_field(field, record, records::Encoding::utf8, p, text_.size());
    const std::string_view text(p, t.length);
    if (is_number_text(text)) return p + t.length;
    const std::string_view word(static_cast<char*>(std::memcpy(text_.data(), p, t.length)), t.length);
    return put_quoted(p, shape_.keyed ? json_word(word) : word, shape_.escape);
  }

  // The length of a chars field's text: its room without the zero bytes at its end, found a
  // word at a time from the end where the machine is little-endian.
  static std::uint32_t chars_length(const std::uint8_t* p, std::uint32_t room) {
    if constexpr (std::endian::native == std::endian::little) {
      for (; room > 8; room -= 8)
        if (const std::uint64_t last = load_word(p + room - 8); last != 0)
          return room - static_cast<std::uint32_t>(std::countl_zero(last)) / 8;
      if (room == 0) return 0;
      const std::uint64_t word = load_word(p) & (~std::uint64_t{0} >> (64 - 8 * room));
      return 8 - static_cast<std::uint32_t>(std::countl_zero(word)) / 8;  // 0 for a word of zeros
    } else {
      while (room > 0 && p[room - 1] == 0) --room;
      return room;
    }
  }

  // "true", "false", or a damaged byte's number (no JSON literal, but a number it stays).
  char* put_bool(char* p, const Column& column, std::uint8_t byte) {
    if (byte > 1) return put_damaged_bool(p, column, byte);
    static constexpr char words[2][8] = {"false", "true"};
    std::memcpy(p, words[byte], 8);
    return p + 5 - byte;
  }

  [[gnu::cold]] [[gnu::noinline]] char* put_damaged_bool(char* p, const Column& column, std::uint8_t byte) {
    report(*column.field, records::FieldStatus::bad_bool);
    return std::to_chars(p, p + 4, byte).ptr;
  }

  // Bytes as "81 00 7F": two digits and a blank each from one table, the last blank dropped.
  static char* put_hex(char* p, const std::uint8_t* bytes, std::uint32_t n) {
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint32_t text = hex_and_blanks[bytes[k]];
      std::memcpy(p + 3 * k, &text, 4);  // its blanks are written over by what comes next
    }
    return p + 3 * n - 1;
  }

  // A text's n bytes at s decoded into out by the encoding's table, in the same pass what
  // the decode met: no_character and needs_escape (as the decoded bytes are escaped).
  std::uint8_t decode_by_table(const std::uint8_t* s, std::size_t n, char*& out) const {
    char* q = out;
    std::size_t k = 0;
    if (ascii_words_.usable) {
      // Little-endian: a text's first byte is the word's lowest.
      while (k < n) {
        const std::size_t left = n - k;
        const std::uint64_t word = load_word(s + k);
        const std::uint64_t wanted = left >= 8 ? ~std::uint64_t{0} : ~(~std::uint64_t{0} << 8 * left);
        if ((unsafe_bytes(word, ascii_words_) & wanted) != 0) break;
        std::memcpy(q, &word, 8);  // bytes past the text are written over next
        const std::size_t step = std::min<std::size_t>(left, 8);
        q += step;
        k += step;
      }
    }
    std::uint8_t flags = 0;
    for (; k < n; ++k) {
      const std::uint64_t entry = byte_words_[s[k]];
      std::memcpy(q, &entry, 8);  // its last byte, the length, the next character writes over
      q += std::endian::native == std::endian::little ? entry >> 56 : entry & 0xFF;
      flags |= byte_flags_[s[k]];
    }
    out = q;
    return flags;
  }

  // A text decoded straight into the line; escaped (through a copy) only when it holds a byte
  // that the shape's escaper changes.
  char* put_text_field(char* p, const Column& column, const std::uint8_t* bytes, std::size_t length,
                       bool too_long) {
    char* const text = escaper_quotes ? p + 1 : p;
    char* end = text;
    bool plain = true;
    if (by_table_) {
      const std::uint8_t flags = decode_by_table(bytes, length, end);
      if (too_long || flags & no_character) report_text(column, too_long, flags & no_character);
      plain = (flags & needs_escape) == 0;
    } else {
      const records::DecodedText decoded = dump_.encoding.decode(bytes, length, text);
      if (too_long || decoded.bad_bytes != 0) report_text(column, too_long, decoded.bad_bytes != 0);
      end = text + decoded.length;
      for (const char* c = text; c != end; ++c) plain &= !escaped_[static_cast<std::uint8_t>(*c)];
    }
    const auto decoded_length = static_cast<std::size_t>(end - text);
    if (plain) {
      if (!escaper_quotes) return put(end, shape_.text_quote);
      *p = '"';
      *end = '"';
      return end + 1;
    }
    std::memcpy(text_.data(), text, decoded_length);
    return put(shape_.text_escape(p, std::string_view(text_.data(), decoded_length)), shape_.text_quote);
  }

  // A text that is no number: a word (escaped as names are) or a text (as texts are).
  static char* put_quoted(char* p, std::string_view text, TextEscaper escape) {
    return put(escape(put(p, shape_.text_quote), text), shape_.text_quote);
  }

  [[gnu::cold]] [[gnu::noinline]] void report_text(const Column& column, bool too_long, bool bad_character) {
    if (too_long) report(*column.field, records::FieldStatus::string_too_long);
    if (bad_character) report(*column.field, records::FieldStatus::bad_character);
  }

  [[gnu::cold]] [[gnu::noinline]] void report(const records::Field& field, records::FieldStatus status) {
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
  DecimalCounter number_, offset_, offset_step_;
  const std::array<bool, 256> escaped_ = escaped_bytes(shape_.text_escape);
  // put_quoted_text puts a text in quotes itself; the other escapers quote only what needs it.
  const bool escaper_quotes = shape_.text_escape == put_quoted_text;
  // A single-byte encoding's table joined with what the shape escapes (when by_table_).
  bool by_table_ = false;
  std::array<std::uint64_t, 256> byte_words_{};
  std::array<std::uint8_t, 256> byte_flags_{};
  AsciiWords ascii_words_;
  std::vector<Column> columns_;
  std::vector<std::string> long_starts_;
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
