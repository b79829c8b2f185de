// SPDX-License-Identifier: MIT
// The exact decimal expansion of a Real48: m * 2^(e - 168) with a 40-bit m, so the integer
// part has at most 39 digits (below 2^127) and the fraction at most 167 (2^-167 is the
// smallest unit), and every expansion ends.
#include <cstdint>
#include <cstring>

#include "real48/layout.h"

namespace real48 {
namespace {

using layout::uint128;

constexpr std::uint64_t ten_to_19 = 10000000000000000000ull;  // the largest power of ten below 2^64
constexpr int chunk_digits = 19;
constexpr int unit_exponent = 168;  // one unit in the last place is 2^(e - 168)

// Exactly `count` digits of value, leading zeros included, written backwards from end.
char* put_fixed_digits(char* end, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return end;
}

// The digits of value without leading zeros ("0" for zero), written backwards from end.
char* put_digits(char* end, uint128 value) {
  do {
    const std::uint64_t low = static_cast<std::uint64_t>(value % ten_to_19);
    value /= ten_to_19;
    if (value == 0) {
      std::uint64_t rest = low;
      do {
        *--end = static_cast<char>('0' + rest % 10);
        rest /= 10;
      } while (rest != 0);
    } else {
      end = put_fixed_digits(end, low, chunk_digits);
    }
  } while (value != 0);
  return end;
}

// A fraction below one as three 64-bit words, the binary point above the top word.
struct Fraction {
  std::uint64_t words[3];  // words[2] is the most significant
};

bool is_zero(const Fraction& f) { return (f.words[0] | f.words[1] | f.words[2]) == 0; }

// value / 2^places for value < 2^places, 1 <= places <= 167: value shifted to the point.
Fraction make_fraction(std::uint64_t value, int places) {
  Fraction f{};
  const int shift = 192 - places;  // 25 to 191
  const int word = shift / 64, bit = shift % 64;
  f.words[word] = value << bit;
  if (bit != 0 && word + 1 < 3) f.words[word + 1] = value >> (64 - bit);
  return f;
}

// f * 10^19: returns the integer part (the next 19 digits) and keeps the fraction in f.
std::uint64_t next_chunk(Fraction& f) {
  std::uint64_t carry = 0;
  for (std::uint64_t& w : f.words) {
    const uint128 product = static_cast<uint128>(w) * ten_to_19 + carry;
    w = static_cast<std::uint64_t>(product);
    carry = static_cast<std::uint64_t>(product >> 64);
  }
  return carry;
}

}  // namespace

std::size_t exact_decimal(Real48 x, char* out, std::size_t size) noexcept {
  // Integer digits (at most 39) and the sign go before integer_end, backwards; the point
  // and whole chunks of fraction digits after it: 167 digits take 9 chunks.
  constexpr int integer_room = 64;
  char text[integer_room + 1 + 9 * chunk_digits];
  char* const integer_end = text + integer_room;
  char* start = integer_end;
  char* end = integer_end;

  if (real_is_zero(x)) {
    *--start = '0';
  } else {
    const UnpackedReal u = unpack_real(x);
    const int shift = u.exponent - unit_exponent;
    if (shift >= 0) {
      start = put_digits(integer_end, static_cast<uint128>(u.significand) << shift);
    } else {
      const int places = -shift;  // 1 to 167
      const std::uint64_t integer = places >= 40 ? 0 : u.significand >> places;
      const std::uint64_t rest =
          places >= 40 ? u.significand : u.significand & ((std::uint64_t{1} << places) - 1);
      start = put_digits(integer_end, integer);
      if (rest != 0) {
        *end++ = '.';
        Fraction f = make_fraction(rest, places);
        while (!is_zero(f)) {
          const std::uint64_t chunk = next_chunk(f);
          end = put_fixed_digits(end + chunk_digits, chunk, chunk_digits) + chunk_digits;
        }
        while (end[-1] == '0') --end;  // the expansion ends with the last non-zero digit
      }
    }
  }
  if (real_is_negative(x)) *--start = '-';

  const std::size_t length = static_cast<std::size_t>(end - start);
  if (length > size) return 0;
  std::memcpy(out, start, length);
  return length;
}

}  // namespace real48
