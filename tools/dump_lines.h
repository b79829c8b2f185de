// SPDX-License-Identifier: MIT
#pragma once
// The pieces of real48dump's lines, made without converting a number or copying a text per
// record: decimal counters for the record number and the offset, the six bytes in hex, and
// the legacy text written by format_real where it belongs in the line.
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "real48/real48.h"

namespace dump_lines {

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
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// Three bytes as six upper-case hex digits in the low 6 bytes of a word, with no table and
// no branch: each nibble to its own byte, then '0' added, and 7 more for the digits A to F.
inline std::uint64_t hex_of_three(std::uint64_t v) {
  const std::uint64_t lanes = (v & 0xFF) | ((v & 0xFF00) << 8) | ((v & 0xFF0000) << 16);  // 16 bits a byte
  const std::uint64_t nibbles = ((lanes >> 4) & 0x000F000F000F) | ((lanes & 0x000F000F000F) << 8);
  const std::uint64_t letters = ((nibbles + 0x060606060606) >> 4) & 0x010101010101;  // 1 where 10 to 15
  return nibbles + 0x303030303030 + letters * 7;
}

// The six bytes at `bytes` (with two more readable after them) as 12 hex digits at p and a
// blank after them, which a text line keeps and other lines write over; p has 16 bytes of
// room. Returns the end of the digits.
inline char* put_hex(char* p, const std::uint8_t* bytes) {
#if defined(__SSE2__)
  // All 12 nibbles at once: high and low nibbles interleaved (the two bytes after the six
  // masked out), then '0' added, 7 more for the digits A to F, and the blank in the 13th byte.
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
  const __m128i twelve_nibbles = _mm_set_epi32(0, 0x0F0F0F0F, 0x0F0F0F0F, 0x0F0F0F0F);
  const __m128i nibbles = _mm_and_si128(_mm_unpacklo_epi8(_mm_srli_epi16(v, 4), v), twelve_nibbles);
  const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8(7));
  const __m128i zeros_and_blank = _mm_set_epi32(' ', 0x30303030, 0x30303030, 0x30303030);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                   _mm_add_epi8(nibbles, _mm_add_epi8(letters, zeros_and_blank)));
#else
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  const std::uint64_t first = hex_of_three(word & 0xFFFFFF), second = hex_of_three((word >> 24) & 0xFFFFFF);
  std::memcpy(p, &first, 8);
  std::memcpy(p + 6, &second, 8);  // over the first word's two spare bytes
  p[12] = ' ';
#endif
  return p + 12;
}

// The separator at p and then x's legacy text without its leading blank; p has
// real48::real_text_room + 1 bytes of room. format_real writes straight into the line: a
// blank it puts first lands on the separator's place and is written over, so no text is
// moved.
inline char* put_legacy(char* p, char separator, real48::Real48 x) {
  char* const first = p + (x.bytes[5] >> 7);  // the sign bit: a '-' rather than a blank
  char* const end = real48::format_real(x, -11, first, first + real48::real_text_room);
  *p = separator;
  return end;
}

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

// Room a text line in the legacy format takes at most: two numbers of up to 19 digits (20
// bytes of room each) and their blanks, the hex with its blank (16 bytes written), the sign's
// place and the legacy text's room, and the line end.
inline constexpr std::size_t legacy_text_line_room = 2 * 21 + 16 + 1 + real48::real_text_room + 1;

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

// The legacy text of the value at `fields` after the blank that put_hex left at p: a blank
// that format_real puts first lands on that blank, a '-' after it. Returns the text's end.
inline char* put_text_legacy(char* p, const std::uint8_t* fields) {
  const real48::Real48 x = load(fields);
  char* const first = p + (x.bytes[5] >> 7);
  return real48::format_real(x, -11, first, first + real48::real_text_room);
}

// n text lines "record offset bytes value" in the legacy format at p, the records `size`
// bytes apart from `fields` (their 6-byte values, each with two more bytes readable after
// it); the counters advance by one and by the record size per line. p has n times
// legacy_text_line_room bytes of room; returns the end of the lines.
inline char* text_legacy_lines(char* p, const std::uint8_t* fields, std::size_t size, std::size_t n,
                               DecimalCounter& number, DecimalCounter& offset) {
  if (n == 0) return p;
  const DecimalCounter one = make_counter(1), step = make_counter(size);
  const std::uint64_t last_number = number.value + (n - 1), last_offset = offset.value + (n - 1) * size;
  // The counters after the batch too: add_short drops a carry out of `low`, so a batch whose
  // next counter reaches 10^8 goes the long way, which carries into `high`.
  if (last_number + 1 < one_word_limit && last_offset + size < one_word_limit) {
    // Both numbers below 10^8 all through the batch, the usual case: one word each.
    std::uint64_t record = number.low, at = offset.low;
    const int number_length = short_length(record), offset_length = short_length(at);
    if (last_number < powers_of_ten[number_length] && last_offset < powers_of_ten[offset_length]) {
      // And neither gains a digit: every line's numbers and blanks lie at the same places.
      const int number_drop = 8 * (8 - number_length), offset_drop = 8 * (8 - offset_length);
      const int hex_at = number_length + offset_length + 2;
      for (std::size_t i = 0; i < n; ++i, fields += size) {
        const std::uint64_t number_digits = (__builtin_bswap64(record) >> number_drop) + ascii_zeros;
        const std::uint64_t offset_digits = (__builtin_bswap64(at) >> offset_drop) + ascii_zeros;
        std::memcpy(p, &number_digits, 8);
        p[number_length] = ' ';
        std::memcpy(p + number_length + 1, &offset_digits, 8);
        p[hex_at - 1] = ' ';
        char* const end = put_text_legacy(put_hex(p + hex_at, fields), fields);
        *end = '\n';
        p = end + 1;
        record = add_short(record, one.low);
        at = add_short(at, step.low);
      }
    } else {
      for (std::size_t i = 0; i < n; ++i, fields += size) {
        p = put_short_number(p, record);
        *p++ = ' ';
        p = put_short_number(p, at);
        *p++ = ' ';
        char* const end = put_text_legacy(put_hex(p, fields), fields);
        *end = '\n';
        p = end + 1;
        record = add_short(record, one.low);
        at = add_short(at, step.low);
      }
    }
    number.low = record;
    number.value += n;
    offset.low = at;
    offset.value += n * size;
    return p;
  }
  // Local copies: stores of text bytes would otherwise make the compiler reload them.
  DecimalCounter record = number, at = offset;
  for (std::size_t i = 0; i < n; ++i, fields += size) {
    p = put_number(p, record);
    *p++ = ' ';
    p = put_number(p, at);
    *p++ = ' ';
    char* const end = put_text_legacy(put_hex(p, fields), fields);
    *end = '\n';
    p = end + 1;
    add(record, one);
    add(at, step);
  }
  number = record;
  offset = at;
  return p;
}

}  // namespace dump_lines
