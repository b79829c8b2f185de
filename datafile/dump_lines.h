// SPDX-License-Identifier: MIT
#pragma once
// The lines of real48dump, made without converting a number or copying a text per record:
// decimal counters for the record number and the offset, the six bytes in hex, and the value
// written by its form where it belongs in the line. A line is a shape (a row of line_shapes.h:
// the fixed texts between the columns) and a value form (legacy, double, exact); a batch of
// lines whose numbers keep their lengths puts every column at the same place in each line.
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "datafile/line_shapes.h"
#include "real48/real48.h"
#include "real48/seventeen_columns.h"
#include "records/float_text.h"

namespace datafile {

// A record number or an offset, kept as its decimal digits so that no number is converted
// per record: one digit (0 to 9) per byte of two 64-bit words, units in the lowest byte of
// `low`, so that adding the next record's step is one decimal addition on all 16 digits. Two
// plain words, not one 128-bit value: the compiler then moves them with 8-byte loads and
// stores, which the processor forwards, instead of one 16-byte load of two 8-byte stores.
struct DecimalCounter {
  std::uint64_t low = 0, high = 0;  // digits 0 to 7, 8 to 15
  std::uint64_t value = 0;          // the same number; from 10^16 on only this is used
};

inline constexpr std::uint64_t top_bits = 0x8080808080808080ull;
inline constexpr std::uint64_t bias = 0xF6F6F6F6F6F6F6F6ull;  // 246 in every byte
inline constexpr std::uint64_t ascii_zeros = 0x3030303030303030ull;
inline constexpr std::uint64_t counter_limit = 10'000'000'000'000'000ull;  // 10^16: 16 digits
inline constexpr std::uint64_t one_word_limit = 100'000'000ull;            // 10^8: `low` alone

inline DecimalCounter make_counter(std::uint64_t n) {
  DecimalCounter c;
  c.value = n;
  if (n < counter_limit)
    for (int k = 0; n != 0; ++k, n /= 10) (k < 8 ? c.low : c.high) |= (n % 10) << (8 * (k % 8));
  return c;
}

// Each byte gets 246 more, so a digit sum of 10 or more overflows its byte and carries into
// the next one, as integer addition does (from `low` into `high` too); the bytes that did not
// overflow still hold the 246 (and only they have the top bit set), which is taken back out.
inline void add(DecimalCounter& c, const DecimalCounter& step) {
  const std::uint64_t digit_sums = c.low + step.low;  // at most 18 a byte: no carry yet
  const std::uint64_t low = digit_sums + bias;
  const std::uint64_t carry = low < digit_sums;
  const std::uint64_t high = c.high + step.high + bias + carry;
  c.low = low - ((low & top_bits) >> 7) * 246;
  c.high = high - ((high & top_bits) >> 7) * 246;
  c.value += step.value;
}

// Up to 8 digits of a counter below 10^8 at p, with 8 bytes of room: the bytes reversed so
// that the most significant digit comes first, and the leading zero bytes shifted out (0
// keeps its one digit). Returns their end.
inline char* put_short_number(char* p, std::uint64_t low) {
  const int drop = __builtin_clzll(low | 1) & 56;
  const std::uint64_t digits = (__builtin_bswap64(low) >> drop) + ascii_zeros;
  std::memcpy(p, &digits, 8);  // bytes past the digits are written over next
  return p + 8 - drop / 8;
}

// The counter's digits at p, with 20 bytes of room; returns their end.
inline char* put_number(char* p, const DecimalCounter& c) {
  if (c.value < one_word_limit) return put_short_number(p, c.low);
  if (c.value >= counter_limit) return std::to_chars(p, p + 20, c.value).ptr;
  const int length = 16 - __builtin_clzll(c.high) / 8;  // high != 0 from 10^8 on
  std::uint64_t first = __builtin_bswap64(c.high), second = __builtin_bswap64(c.low);
  const int drop = 8 * (16 - length);  // bits of leading zeros, 0 to 56
  if (drop > 0) {
    first = (first >> drop) | (second << (64 - drop));
    second >>= drop;
  }
  first += ascii_zeros;
  second += ascii_zeros;
  std::memcpy(p, &first, 8);
  std::memcpy(p + 8, &second, 8);
  return p + length;
}

inline char* put_text(char* p, std::string_view text) {
  if (text.empty()) return p;  // an empty view may have no data at all
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// The six bytes at `bytes` as "81 00 00 00 00 00" and a blank after them (which a text line
// keeps and other lines write over): two hex digits and a blank each, never all digits, so
// that no program that reads CSV takes them for a number. p has 24 bytes of room; returns the
// end of the last digit.
inline constexpr std::array<std::uint32_t, 256> hex_and_blanks = [] {
  std::array<std::uint32_t, 256> table{};
  constexpr char digits[] = "0123456789ABCDEF";
  for (std::uint32_t b = 0; b < 256; ++b)  // little-endian: the first character lowest
    table[b] = static_cast<std::uint32_t>(digits[b >> 4]) | static_cast<std::uint32_t>(digits[b & 15]) << 8 |
               std::uint32_t{' '} << 16 | std::uint32_t{' '} << 24;
  return table;
}();
inline char* put_bytes(char* p, const std::uint8_t* bytes) {
  for (int k = 0; k < 6; ++k) {
    const std::uint32_t text = hex_and_blanks[bytes[k]];
    std::memcpy(p + 3 * k, &text, 4);  // its fourth byte is written over by the next
  }
  return p + 17;
}
inline constexpr std::size_t bytes_length = 17;

// Six bytes as a Real48 through one 8-byte load (two more bytes are readable after them):
// two narrow copies followed by a wide read would stall on store forwarding.
inline real48::Real48 load(const std::uint8_t* bytes) {
  struct Padded {
    real48::Real48 value;
    std::uint8_t rest[2];
  };
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return std::bit_cast<Padded>(word).value;
}

// The same six bytes as the low 48 bits of the library's word, with one load where the host
// is little-endian: the two bytes after them come along above, where the 17-column code
// ignores them.
inline real48::layout::Word load_word(const std::uint8_t* bytes) {
  if constexpr (std::endian::native != std::endian::little) return real48::layout::to_word(load(bytes));
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

// add() for counters that stay below 10^8: `low` alone, with no carry out of it.
inline std::uint64_t add_short(std::uint64_t low, std::uint64_t step_low) {
  const std::uint64_t sums = low + step_low + bias;
  return sums - ((sums & top_bits) >> 7) * 246;
}

// The digit count of a counter below 10^8, from its digits.
inline int short_length(std::uint64_t low) { return 8 - (__builtin_clzll(low | 1) >> 3); }

// 10^k for k = 0 to 8.
inline constexpr std::uint64_t powers_of_ten[9] = {1,       10,        100,        1'000,      10'000,
                                                   100'000, 1'000'000, 10'000'000, 100'000'000};

// ---------------------------------------------------------------------------------------
// Value forms: each writes the value at p, at most value_room bytes, from a record's field
// (put_field: six bytes with two more readable after them) or from a Real48 (put). The
// separator before p is the line's: no form touches it. json_number: the text is a JSON
// number (written bare in JSON Lines), else a string.
// ---------------------------------------------------------------------------------------
inline constexpr std::size_t value_room = real48::exact_decimal_max_length + 2;

// The 17-column form of real48read without its leading blank, written straight into the
// line from the field read once as a word: its sign bit read once, "-" or nothing before
// the digits.
struct LegacyValue {
  static constexpr bool json_number = false;
  static char* put_field(char* p, const std::uint8_t* field) {
    return real48::to_text::put_seventeen_columns_without_blank(load_word(field), p);
  }
  static char* put(char* p, real48::Real48 x) {
    return real48::to_text::put_seventeen_columns_without_blank(real48::layout::to_word(x), p);
  }
};
static_assert(real48::to_text::seventeen_columns_room <= value_room);
static_assert(records::float_text_room <= value_room);

// The shortest text that reads back as the same double, which holds every Real48 exactly
// (std::to_chars's text, by the record library's 128-bit conversion).
struct DoubleValue {
  static constexpr bool json_number = true;
  static char* put(char* p, real48::Real48 x) { return records::put_float64(p, real48::real_to_double(x)); }
  static char* put_field(char* p, const std::uint8_t* field) { return put(p, load(field)); }
};

// The exact decimal value.
struct ExactValue {
  static constexpr bool json_number = false;
  static char* put(char* p, real48::Real48 x) {
    return p + real48::exact_decimal(x, p, real48::exact_decimal_max_length);
  }
  static char* put_field(char* p, const std::uint8_t* field) { return put(p, load(field)); }
};

// Room a line takes at most, without the file's name: two numbers of up to 19 digits (20
// bytes of room each), the bytes (24 bytes written), the value and the fixed texts.
inline constexpr std::size_t line_room = 2 * 20 + 24 + value_room + 64;

// One line at p (line_room bytes of room and the name's); returns its end.
template <std::size_t shape, typename Value>
char* put_line(char* p, std::string_view name, const DecimalCounter& number, const DecimalCounter& offset,
               const std::uint8_t* field) {
  constexpr const LinePieces& pieces = line_pieces<shape, Value::json_number>;
  p = put_text(p, pieces.open.view());
  p = put_text(p, name);
  p = put_text(p, pieces.before_number.view());
  p = put_number(p, number);
  p = put_text(p, pieces.after_number.view());
  p = put_number(p, offset);
  p = put_text(p, pieces.after_offset.view());
  p = put_bytes(p, field);
  p = put_text(p, pieces.after_bytes.view());
  p = Value::put_field(p, field);
  return put_text(p, pieces.after_value.view());
}

// A fixed text at p, which has 16 bytes of room.
inline char* put_fixed(char* p, const FixedText& text) {
  if (text.size > 8) {
    std::memcpy(p, text.bytes, 16);
  } else if (text.size > 1) {
    std::memcpy(p, text.bytes, 8);
  } else if (text.size == 1) {
    *p = text.bytes[0];
  }
  return p + text.size;
}

// n lines whose numbers stay below 10^8 and keep their lengths: every column at the same
// place in each line, the counters' digits each one 8-byte store. name_column: the lines
// carry the name (not empty); without, they leave it out without looking at it.
template <std::size_t shape, typename Value, bool name_column>
char* put_even_lines_of(char* p, std::string_view name, const std::uint8_t* fields, std::size_t size,
                        std::size_t n, std::uint64_t record, std::uint64_t at, std::uint64_t step) {
  constexpr const LinePieces& pieces = line_pieces<shape, Value::json_number>;
  const int number_length = short_length(record), offset_length = short_length(at);
  const int number_drop = 8 * (8 - number_length), offset_drop = 8 * (8 - offset_length);
  constexpr const FixedText &open = pieces.open, &before_number = pieces.before_number,
                            &after_number = pieces.after_number, &after_offset = pieces.after_offset,
                            &after_bytes = pieces.after_bytes, &after_value = pieces.after_value;
  const std::size_t number_at = open.size + (name_column ? name.size() : 0) + before_number.size;
  const std::size_t offset_at = number_at + static_cast<std::size_t>(number_length) + after_number.size;
  const std::size_t bytes_at = offset_at + static_cast<std::size_t>(offset_length) + after_offset.size;
  const std::size_t value_at = bytes_at + bytes_length + after_bytes.size;
  // Each column in the order of the line: the padding of one is written over by the next.
  for (std::size_t i = 0; i < n; ++i, fields += size) {
    const std::uint64_t number_digits = (__builtin_bswap64(record) >> number_drop) + ascii_zeros;
    const std::uint64_t offset_digits = (__builtin_bswap64(at) >> offset_drop) + ascii_zeros;
    if constexpr (name_column) {
      put_text(put_fixed(p, open), name);
    } else {
      put_fixed(p, open);
    }
    put_fixed(p + number_at - before_number.size, before_number);
    std::memcpy(p + number_at, &number_digits, 8);
    put_fixed(p + offset_at - after_number.size, after_number);
    std::memcpy(p + offset_at, &offset_digits, 8);
    put_fixed(p + bytes_at - after_offset.size, after_offset);
    put_bytes(p + bytes_at, fields);
    put_fixed(p + value_at - after_bytes.size, after_bytes);
    p = put_fixed(Value::put_field(p + value_at, fields), after_value);
    record = add_short(record, 1);
    at = add_short(at, step);
  }
  return p;
}

// The lines of one file's name column (if any) are alike: the choice is made once a batch.
template <std::size_t shape, typename Value>
char* put_even_lines(char* p, std::string_view name, const std::uint8_t* fields, std::size_t size,
                     std::size_t n, std::uint64_t record, std::uint64_t at, std::uint64_t step) {
  // A shape that shows the file's name on a line of its own has no name column (name_column()
  // gives it none).
  if constexpr (line_shapes[shape].name_line_open.empty()) {
    if (!name.empty())
      return put_even_lines_of<shape, Value, true>(p, name, fields, size, n, record, at, step);
  }
  return put_even_lines_of<shape, Value, false>(p, {}, fields, size, n, record, at, step);
}

// n lines at p for the records `size` bytes apart from `fields` (each field with two more
// bytes readable after it), the counters advancing by one and by the record size per line.
// p has n times (line_room + name's size) bytes of room; returns the end of the lines.
template <std::size_t shape, typename Value>
char* put_lines(char* p, std::string_view name, const std::uint8_t* fields, std::size_t size, std::size_t n,
                DecimalCounter& number, DecimalCounter& offset) {
  if (n == 0) return p;
  const std::uint64_t next_number = number.value + n, next_offset = offset.value + n * size;
  // The counters after the batch too: add_short drops a carry out of `low`, so a batch whose
  // next counter reaches 10^8 goes the long way, which carries into `high`.
  if (next_number < one_word_limit && next_offset < one_word_limit) {
    const std::uint64_t step = make_counter(size).low;
    if (next_number - 1 < powers_of_ten[short_length(number.low)] &&
        next_offset - size < powers_of_ten[short_length(offset.low)]) {
      p = put_even_lines<shape, Value>(p, name, fields, size, n, number.low, offset.low, step);
      number = make_counter(next_number);
      offset = make_counter(next_offset);
      return p;
    }
  }
  // Local copies: stores of text bytes would otherwise make the compiler reload them.
  DecimalCounter record = number, at = offset;
  const DecimalCounter one = make_counter(1), step = make_counter(size);
  for (std::size_t i = 0; i < n; ++i, fields += size) {
    p = put_line<shape, Value>(p, name, record, at, fields);
    add(record, one);
    add(at, step);
  }
  number = record;
  offset = at;
  return p;
}

}  // namespace datafile
