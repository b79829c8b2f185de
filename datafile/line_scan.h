// SPDX-License-Identifier: MIT
#pragma once
// real48pack's lines: the number of each line found where it lies, eight bytes at a time,
// and the byte-by-byte scan that takes every other line (a line across two blocks, a bad
// line, a long number) with constant memory and keeps its first bytes for a message.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "datafile/numbers.h"

namespace datafile {

// Bytes of value 32 or less are blanks around a number (tabs, CR, other control bytes).
inline constexpr bool is_blank(std::uint8_t c) { return c <= 32; }

// The first byte of value 32 or less among the 8 at p, as its index, or 8 when there is none:
// a byte below 0x21 is one that borrows in (v - 0x21 in each byte) while its top bit was
// clear; the lowest flagged byte is exact (a false flag only follows a true one).
inline unsigned first_blank_of_8(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  const std::uint64_t flags = (v - 0x2121212121212121ull) & ~v & 0x8080808080808080ull;
  return flags == 0 ? 8 : static_cast<unsigned>(std::countr_zero(flags)) / 8;
}

// The same for 32 bytes where the processor compares 16 at once (SSE2: a byte is a blank
// where its maximum with 32 is 32, which needs one load of it, not two), else four words:
// one step for most numbers.
inline unsigned first_blank_of_32(const std::uint8_t* p) {
#if defined(__SSE2__)
  const __m128i limit = _mm_set1_epi8(32);
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const auto blanks_of = [&](__m128i v) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, limit), limit)));
  };
  const std::uint32_t blanks = blanks_of(low) | blanks_of(high) << 16;
  return blanks == 0 ? 32 : static_cast<unsigned>(std::countr_zero(blanks));
#else
  for (unsigned k = 0; k < 32; k += 8)
    if (const unsigned first = first_blank_of_8(p + k); first < 8) return k + first;
  return 32;
#endif
}

// A line lying whole in [p, end): blanks, one number, blanks, LF.
struct SimpleLine {
  const std::uint8_t* number;  // nullptr: a line of blanks only
  std::size_t length;
  const std::uint8_t* next;  // after the LF
};

// Most lines are a number from their first byte to a LF within 32 bytes: one scan, three
// tests. Only when it is the LF is the first blank the number's end and the line's.
inline bool find_common_line(const std::uint8_t* p, const std::uint8_t* end, SimpleLine& line) {
  const unsigned k = first_blank_of_32(p);
  if (k - 1 >= 31 || p + k >= end || p[k] != '\n') return false;
  line = {p, k, p + k + 1};
  return true;
}

// Any other simple line: blanks before the number, after it, a long number, a blank line.
inline bool find_framed_line(const std::uint8_t* p, const std::uint8_t* end, SimpleLine& line) {
  while (p < end && is_blank(*p) && *p != '\n') ++p;
  if (p == end) return false;
  if (*p == '\n') {
    line = {nullptr, 0, p + 1};
    return true;
  }
  const std::uint8_t* const number = p;
  for (;;) {  // the number's end, 32 bytes at a time
    const unsigned k = first_blank_of_32(p);
    p += k;
    if (k < 32 || p >= end) break;
  }
  if (p >= end || static_cast<std::size_t>(p - number) > max_number) return false;
  line.number = number;
  line.length = static_cast<std::size_t>(p - number);
  while (*p != '\n') {  // blanks to the line's end
    if (!is_blank(*p) || ++p == end) return false;
  }
  line.next = p + 1;
  return true;
}

// Finds the line at p if it is simple and ends before `end` (32 bytes readable past end,
// p at most end); false for anything else, which the byte-by-byte scan then takes.
inline bool find_simple_line(const std::uint8_t* p, const std::uint8_t* end, SimpleLine& line) {
  return find_common_line(p, end, line) || find_framed_line(p, end, line);
}

// The byte-by-byte scan of one line, across blocks.
struct LineScan {
  enum State : std::uint8_t { before, number, after } state = before;
  std::uint8_t text[max_number];
  std::size_t length = 0;  // of the number, as far as kept
  bool too_long = false;
  bool extra = false;
  char shown[80];  // the line from its first non-blank byte, for a message
  std::size_t shown_length = 0;
  std::size_t shown_trimmed = 0;  // without the blanks at its end
  bool shown_cut = false;

  void reset();
  // One byte that is not the LF.
  void take(std::uint8_t c);
  // Why the line ended now is not a number: nullptr when it is one (or blank), then its
  // Verdict from convert.
  const char* problem(Converter convert, real48::Real48& value) const;

 private:
  void show(std::uint8_t c);
  void keep(std::uint8_t c);
};

}  // namespace datafile
