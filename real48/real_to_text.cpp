// SPDX-License-Identifier: MIT
// Real48 to decimal text: one scaling into [1, 10), the digits from one product, one
// decimal rounding, then the scientific or the fixed layout.
//
// The chain is the one real48.h states; what is done differently is only how its exact
// steps are carried out:
//  - the scaling is the rounded product or quotient of scale_by_power_of_ten, computed on
//    the unpacked significand without packing it in between, and the times-ten step after
//    it is taken or not without a branch;
//  - rounding the twelve cut digits half up at digit K + 1 equals rounding v * 10^(K-1)
//    half up: both floor(cut / 10^(12-K)) and floor(v * 10^(K-1)) keep the same K digits,
//    and digit K + 1 >= 5 exactly when the fraction of v * 10^(K-1) is at least 1/2. So the
//    shown digits are floor((floor(v * 10^K) + 5) / 10), one product and one division by
//    a constant, with no digit string in between;
//  - the digits become characters in groups: the first three from a table, the other
//    eight at once in the lanes of one word;
//  - the 17-column form, the one the programs and the dump show, has a path of its own
//    from the public entry on, with its rounding and layout fixed; it and the scaling live
//    in seventeen_columns.h, which the dump takes inline.
#include <bit>
#include <cstring>

#include "real48/seventeen_columns.h"

namespace real48 {

namespace {

using to_text::fraction_bits;
using to_text::Scaled;
using to_text::scale_into_one_to_ten;
using to_text::store_half_word;
using to_text::store_word;

constexpr int digit_count = 12;
constexpr int most_shown_digits = 11;

constexpr std::uint64_t power_of_ten_integer(int n) noexcept {
  std::uint64_t p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

struct IntegerPowers {
  std::uint64_t of[digit_count + 1];
};
constexpr IntegerPowers integer_powers = [] {
  IntegerPowers p{};
  for (int n = 0; n <= digit_count; ++n) p.of[n] = power_of_ten_integer(n);
  return p;
}();

// ---------------------------------------------------------------------------------------
// Digits to characters
// ---------------------------------------------------------------------------------------

// Characters are gathered in words, the first character in the lowest byte, and stored
// with one write per word.
using Chars = layout::uint128;

void store_chars(char* at, Chars chars) noexcept {
  if constexpr (std::endian::native == std::endian::big) {
    for (int i = 0; i < 16; ++i) at[i] = static_cast<char>(chars >> (8 * i));
  } else {
    std::memcpy(at, &chars, 16);
  }
}

void store_chars(char* at, std::uint32_t chars, int count) noexcept {
  for (int i = 0; i < count; ++i) at[i] = static_cast<char>(chars >> (8 * i));  // merged into one store
}

// The three digits of every a below 1000, in the low three bytes.
struct DigitTriples {
  std::uint32_t of[1000];
};
constexpr DigitTriples digit_triples = [] {
  DigitTriples t{};
  for (std::uint32_t i = 0; i < 1000; ++i)
    t.of[i] = ('0' + i / 100) | ('0' + i / 10 % 10) << 8 | ('0' + i % 10) << 16;
  return t;
}();

// a / 100 as (a * 5243) >> 19 and a / 10 as (a * 103) >> 10 (5243 = ceil(2^19 / 100),
// 103 = ceil(2^10 / 10)): exact for every a below 10000 and 100 respectively, checked here
// in full, which lets the lanes of a word divide at once (to_text::four_digit_lanes_chars).
constexpr bool hundreds_by_product_exact = [] {
  for (std::uint64_t a = 0; a < 10000; ++a)
    if (((a * 5243) >> 19) != a / 100) return false;
  return true;
}();
constexpr bool tens_by_product_exact = [] {
  for (std::uint64_t a = 0; a < 100; ++a)
    if (((a * 103) >> 10) != a / 10) return false;
  return true;
}();
static_assert(hundreds_by_product_exact && tens_by_product_exact);

// The eight decimal digits of a < 10^8 as characters.
constexpr std::uint64_t eight_digit_chars(std::uint32_t a) noexcept {
  const std::uint64_t high = a / 10000;
  return to_text::four_digit_lanes_chars(high | (a - high * 10000) << 32);
}

constexpr Chars all_zero_chars = Chars{0x3030303030303030} << 64 | 0x3030303030303030;

// The eleven digits of d < 10^11 as characters, then '0' up to sixteen in all.
constexpr Chars eleven_digit_chars(std::uint64_t d) noexcept {
  const std::uint32_t top = static_cast<std::uint32_t>(d / 100000000);  // the first three
  const std::uint64_t rest =
      eight_digit_chars(static_cast<std::uint32_t>(d - std::uint64_t{top} * 100000000));
  return (all_zero_chars << 88) | Chars{rest} << 24 | digit_triples.of[top];
}

// ---------------------------------------------------------------------------------------
// Rounding to the shown digits, and the layouts
// ---------------------------------------------------------------------------------------

// The shown digits as an 11-digit number, the digits past the K kept ones zero, and E.
struct Shown {
  std::uint64_t digits;
  int exponent;
};

// Rounds v half up, in magnitude, to `kept` significant digits (0 to 11); see the top.
inline Shown round_to(Scaled v, int kept) noexcept {
  const std::uint64_t cut = static_cast<std::uint64_t>(
      (static_cast<layout::uint128>(v.fixed) * integer_powers.of[kept]) >> fraction_bits);
  std::uint64_t d = (cut + 5) / 10 * integer_powers.of[most_shown_digits - kept];
  // All kept digits were 9 (or K = 0 and v >= 5): the carry makes "1" and one more in E.
  const bool carry = d == integer_powers.of[most_shown_digits];
  d = carry ? integer_powers.of[most_shown_digits - 1] : d;
  return {d, v.exponent + carry};
}

int held_form(std::int16_t form) noexcept {
  if (form < -most_shown_digits) return -most_shown_digits;
  if (form > most_shown_digits) return most_shown_digits;
  return form;
}

// The scientific layout of `shown` digits into out (room for 64): returns the length.
inline std::size_t lay_out_scientific(char* out, bool negative, Shown s, int shown) noexcept {
  const Chars c = eleven_digit_chars(s.digits);
  // Sign, first digit, point, digits 2 to 11 (those past `shown` are overwritten next).
  store_chars(out, (negative ? '-' : ' ') | (c & 0xFF) << 8 | '.' << 16 | (c >> 8) << 24);
  const std::size_t tail = shown >= 2 ? static_cast<std::size_t>(shown) + 2 : 2;
  const int e = s.exponent >= 0 ? s.exponent : -s.exponent;  // at most 39
  // "E", the sign, and the last two of the exponent's three digits.
  store_chars(out + tail, 'E' | (s.exponent >= 0 ? '+' : '-') << 8 | (digit_triples.of[e] & 0xFFFF00) << 8,
              4);
  return tail + 4;
}

// With the blank or "-" first, as format_real shows it: the sign and the head in one store.
inline char* lay_out_seventeen_columns(layout::Word w, char* out) noexcept {
  const to_text::SeventeenColumns c = to_text::seventeen_columns(w);
  // ' ' + 13 is '-': the sign bit picks it without a branch.
  const std::uint64_t sign = ' ' + 13 * std::uint64_t{layout::is_negative(w)};
  store_word(out, sign | std::uint64_t{c.head} << 8);
  store_word(out + 5, c.digits);
  store_half_word(out + 13, c.tail);
  return out + 17;
}

// The fixed layout with `decimals` digits after the point into out (room for 64).
std::size_t lay_out_fixed(char* out, bool negative, Shown s, int decimals) noexcept {
  const Chars c = eleven_digit_chars(s.digits);
  out[0] = '-';
  char* const p = out + (negative ? 1 : 0);
  // Every digit past the eleventh reads '0': 48 of them reach the longest text.
  static_assert(1 + 4 + 48 >= real_text_max_length);
  for (int i = 0; i < 48; i += 16) store_chars(p + 4 + i, all_zero_chars);
  const std::size_t fraction_length = decimals > 0 ? static_cast<std::size_t>(decimals) + 1 : 0;
  if (s.exponent < 0) {
    // "0", then the point and first the zeros between it and the first significant digit.
    const int zeros = -s.exponent - 1 < decimals ? -s.exponent - 1 : decimals;
    store_chars(p, all_zero_chars);
    p[1] = '.';
    store_chars(p + 2 + zeros, c);  // digits past the decimals are overwritten or unused
    return static_cast<std::size_t>(p - out) + 1 + fraction_length;
  }
  const int integer_digits = s.exponent + 1;  // 1 to 39
  store_chars(p, c);
  if (decimals > 0) {
    // The point moves the digits after it one place on; past the eleventh all is '0'.
    if (integer_digits < most_shown_digits)
      store_chars(p + integer_digits + 1,
                  c >> (8 * integer_digits) | all_zero_chars << (128 - 8 * integer_digits));
    p[integer_digits] = '.';
  }
  return static_cast<std::size_t>(p - out) + static_cast<std::size_t>(integer_digits) + fraction_length;
}

// The text of x in a form already held within -11 to 11, into out (room for 64).
std::size_t lay_out(layout::Word w, int form, char* out) noexcept {
  if (form == seventeen_column_form) return static_cast<std::size_t>(lay_out_seventeen_columns(w, out) - out);
  const bool negative = layout::is_negative(w);
  const Scaled v = scale_into_one_to_ten(w);

  if (form < 0) return lay_out_scientific(out, negative, round_to(v, -form), -form);
  const int kept = form + v.exponent + 1;
  // K < 0: nothing significant is left, every digit reads '0' and nothing is rounded.
  const Shown s =
      kept < 0 ? Shown{0, v.exponent} : round_to(v, kept > most_shown_digits ? most_shown_digits : kept);
  return lay_out_fixed(out, negative, s, form);
}

}  // namespace

RealDigits real48_digits(Real48 x) noexcept {
  const Scaled v = scale_into_one_to_ten(layout::to_word(x));
  // The twelve digits of floor(v * 10^11): v * 10^11 * 2^44 < 2^48 * 2^37 fits 128 bits.
  const std::uint64_t cut = static_cast<std::uint64_t>(
      (static_cast<layout::uint128>(v.fixed) * integer_powers.of[digit_count - 1]) >> fraction_bits);
  const std::uint64_t head = cut / 1000000000;                       // the first three
  const Chars c = eleven_digit_chars(cut - head * 1000000000) << 8;  // the last nine, after a gap
  char chars[16];
  store_chars(chars, c);
  RealDigits result;
  store_chars(result.digits, digit_triples.of[head], 3);
  std::memcpy(result.digits + 3, chars + 3, 9);
  result.exponent = static_cast<std::int16_t>(v.exponent);
  return result;
}

std::int16_t real_form(std::int16_t width, std::int16_t decimals) noexcept {
  if (decimals >= 0) return decimals > most_shown_digits ? most_shown_digits : decimals;
  int n = width - 6;  // the sign, the point and "E+dd" take six columns
  if (n < 2) n = 2;
  if (n > most_shown_digits) n = most_shown_digits;
  return static_cast<std::int16_t>(-n);
}

namespace {

// Short storage: the text is laid out aside and copied only when it fits. Out of line, so
// that the common call with room enough needs no stack frame.
[[gnu::noinline]] char* format_into_short_storage(layout::Word w, int form, char* first,
                                                  std::ptrdiff_t room) noexcept {
  char aside[real_text_room];
  const std::size_t length = lay_out(w, form, aside);
  if (room < static_cast<std::ptrdiff_t>(length)) return nullptr;
  std::memcpy(first, aside, length);
  return first + length;
}

// Every other form into storage with room enough: reached by a jump, not a call, so that
// the 17-column path needs no stack frame either.
[[gnu::noinline]] char* format_into_storage(layout::Word w, int form, char* first) noexcept {
  return first + lay_out(w, form, first);
}

}  // namespace

char* format_real(Real48 x, std::int16_t form, char* first, char* last) noexcept {
  const layout::Word w = layout::to_word(x);
  const std::ptrdiff_t room = last - first;
  if (room < static_cast<std::ptrdiff_t>(real_text_room))
    return format_into_short_storage(w, held_form(form), first, room);
  if (form == seventeen_column_form) return lay_out_seventeen_columns(w, first);
  return format_into_storage(w, held_form(form), first);
}

RealText format_real(Real48 x, std::int16_t form) noexcept {
  RealText text;
  const layout::Word w = layout::to_word(x);
  // The form the programs show, straight to its own path.
  const std::size_t length = form == seventeen_column_form
                                 ? static_cast<std::size_t>(lay_out_seventeen_columns(w, text.chars) - text.chars)
                                 : lay_out(w, held_form(form), text.chars);
  static_assert(real_text_max_length < sizeof text.chars);  // a zero byte always follows
  text.chars[length] = 0;
  text.length = static_cast<std::uint8_t>(length);
  return text;
}

}  // namespace real48
