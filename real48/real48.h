// SPDX-License-Identifier: MIT
#pragma once
// Real48: the 6-byte binary floating-point format, its bit-exact arithmetic and the two
// decimal conversions (text to Real48, Real48 to text).
//
// Link the `real48` library and include this header to read or write data files that hold
// Real48 records: the six bytes of a record are a `Real48` as they stand, no conversion.
//
//     real48::Real48 value;
//     std::memcpy(value.bytes, record, 6);
//     real48::RealText text = real48::format_real(value, real48::real_form(17, -1));
//     // for the record 87 FE D4 78 E9 76, text.chars[0 .. text.length) is " 1.2345600000E+02"
//
//     const std::uint8_t typed[] = {'1', '.', '5'};
//     if (auto parsed = real48::parse_real(typed, 3); parsed && parsed->unconsumed == 0)
//         std::memcpy(record, parsed->value.bytes, 6);   // 81 00 00 00 00 40
//
// Everything is integer arithmetic: no floating-point arithmetic is done, so results are the
// same bits on every machine; real_to_double and real_from_double only move bits in and out
// of a `double`. No function allocates, throws or touches global state.
//
// Byte layout, byte 0 first (file order and memory order alike):
//
//   byte 0        exponent byte e, biased by 129; e = 0 means zero whatever the rest holds
//   bytes 1 to 5  one little-endian 40-bit number: fraction f in bits 0 to 38, sign in bit 39
//
//   value = (-1)^sign * (1 + f / 2^39) * 2^(e - 129)         for e = 1 to 255
//
// The significand m = 2^39 + f has 40 bits with an implicit leading one. Every integer of
// magnitude up to 2^40 is exact. Largest: FF FF FF FF FF 7F = 2^127 - 2^87 (about
// 1.70141183460E+38); smallest positive: 01 00 00 00 00 00 = 2^-128. There are no
// subnormals, infinities or invalid patterns: every one of the 2^48 patterns is a number.
//
// Rounding, everywhere: to the nearest Real48, an exact half away from zero. A rounded
// magnitude below 2^-128 becomes zero (six zero bytes, never a signed zero); a rounded
// magnitude above the largest value is an overflow, reported as an empty std::optional.

#if !defined(__cplusplus) || __cplusplus < 201703L
// One clear message instead of a page of errors from std::optional and inline variables.
// C programs (and C++ before 17) have real48/real48_c.h.
#error "real48/real48.h needs C++17 or later (-std=c++17); from C or older C++, use real48/real48_c.h"
#else

#include <cstddef>
#include <cstdint>
#include <optional>

#include "real48/real48_export.h"

namespace real48 {

// ---------------------------------------------------------------------------------------
// The format
// ---------------------------------------------------------------------------------------

struct Real48 {
  std::uint8_t bytes[6];  // exponent byte first, sign in bit 7 of bytes[5]
};

// The same value unpacked: exponent byte 1 to 255, significand 2^39 <= m < 2^40.
struct UnpackedReal {
  bool negative;
  std::uint8_t exponent;
  std::uint64_t significand;
};

inline constexpr std::uint64_t hidden_bit = std::uint64_t{1} << 39;  // the implicit leading one

// Zero test: the exponent byte alone decides.
REAL48_API bool real_is_zero(Real48 x) noexcept;
// The sign bit, also for a zero pattern read from a file.
REAL48_API bool real_is_negative(Real48 x) noexcept;
// The same bytes with the sign bit cleared.
REAL48_API Real48 real_magnitude(Real48 x) noexcept;
// Sign, exponent byte and 40-bit significand of x; meaningful for a non-zero x.
REAL48_API UnpackedReal unpack_real(Real48 x) noexcept;
// The six bytes of a triple with 1 <= exponent <= 255 and 2^39 <= significand < 2^40
// (bits of the significand above bit 39 are ignored).
REAL48_API Real48 pack_real(UnpackedReal parts) noexcept;

// ---------------------------------------------------------------------------------------
// Arithmetic. Each rounding operation delivers the exact result rounded as stated above;
// std::nullopt means overflow. A zero operand is any pattern with exponent byte 0.
// ---------------------------------------------------------------------------------------

// 10 * |x| (never negative). A zero x comes back unchanged, byte for byte.
REAL48_API std::optional<Real48> real_times_ten(Real48 x) noexcept;
// x + y. When y is zero the result is x unchanged, otherwise when x is zero it is y
// unchanged. Operands of opposite sign give their exact difference, rounded.
REAL48_API std::optional<Real48> real_add(Real48 x, Real48 y) noexcept;
// x * y; zero on underflow.
REAL48_API std::optional<Real48> real_multiply(Real48 x, Real48 y) noexcept;
// x / y; zero on underflow. A zero divisor is reported as failure, like an overflow.
REAL48_API std::optional<Real48> real_divide(Real48 x, Real48 y) noexcept;
// The equal Real48; always exact.
REAL48_API Real48 real_from_integer(std::int32_t a) noexcept;

// Entry j is the Real48 nearest to 10^(4j); entries 0 to 4 are exact.
extern REAL48_API const Real48 power_of_ten_table[10];

// 10^n for 0 <= n <= 38, built as power_of_ten_table[n / 4] multiplied (n mod 4) times by
// real_times_ten. Not always the nearest value: 10^22 is one unit in the last place below
// the nearest Real48, 10^30 and 10^35 one unit above. The decimal conversions depend on
// these very values. An n outside 0 to 38 is held within that range.
REAL48_API Real48 power_of_ten(int n) noexcept;

// x * 10^k for k >= 0, x / 10^-k for k < 0, with the power from power_of_ten. Fails for
// k outside -38 to 38 (whatever x is, zero included) and on overflow.
REAL48_API std::optional<Real48> scale_by_power_of_ten(Real48 x, int k) noexcept;

// ---------------------------------------------------------------------------------------
// Decimal text to Real48
//
//   number    = [sign] mantissa [exponent]
//   sign      = "+" | "-"
//   mantissa  = digit {digit} ["." {digit}] | "." {digit}
//   exponent  = ("E" | "e") [sign] (digit {digit} | "$" hexdigit {hexdigit})
//
// "5.", ".5" and "." (zero) are numbers; "$" (hexadecimal) appears in the exponent only.
// Limits: explicit exponent -63 to 63; decimal exponent n (explicit exponent minus the
// count of fraction digits) -74 to 38; neither the integer formed by all mantissa digits
// nor the result may exceed the largest Real48. A result below 2^-128 becomes zero.
//
// The value is a fixed chain of the operations above: the mantissa digits (point
// ignored) are accumulated as acc = real_add(real_times_ten(acc), digit), exact while acc
// stays below 2^40, then acc is scaled once by 10^n (by 10^-36 first when n < -36). It is
// the nearest Real48 to the decimal value when the digits stay below 2^40 and -17 <= n <= 17.
// ---------------------------------------------------------------------------------------

struct ParsedExponent {
  std::int32_t value;
  std::size_t stop;  // index of the first byte not consumed (length when all were)
};

// Reads the exponent from the bytes after the exponent letter: an optional sign, then
// decimal digits or "$" and hexadecimal digits. Fails on no byte, on nothing after the
// sign or the "$", and on digits that do not fit 32 bits (decimal: above 2^31 - 1, or
// above 2^31 after "-"; hexadecimal: a ninth significant digit). A hexadecimal value that
// ends the text is a 32-bit two's-complement number ("$FFFFFFFF" is -1, "-$FFFFFFFF" is
// +1); followed by another byte, it must fit as a decimal value would. No digit at all
// gives 0, stopping at the byte that is there.
REAL48_API std::optional<ParsedExponent> parse_exponent(const std::uint8_t* text,
                                                        std::size_t length) noexcept;

struct ParsedReal {
  Real48 value;
  std::size_t unconsumed;  // bytes left after the number; 0 when the whole text is one
};

// Converts the number at the start of text. A byte that does not fit the syntax ends the
// number early (success, unconsumed > 0); an empty text, a text with no digit before the
// point and no point, a broken exponent, a limit exceeded or an overflow is a failure.
// "-0" and every other zero result are six zero bytes. Any bytes of any length are safe.
REAL48_API std::optional<ParsedReal> parse_real(const std::uint8_t* text, std::size_t length) noexcept;

// Why parse_real gave no value, for a caller that tells its user more than "failed".
enum class ParseStatus : std::uint8_t {
  ok,  // a value, as parse_real's non-empty result (unconsumed > 0 included)
  // No number of the syntax above at the start: an empty text, no digit and no point, or
  // an exponent letter, its sign or its "$" with nothing after it.
  not_a_number,
  // A number of the syntax that breaks a limit above: its explicit or decimal exponent out
  // of range, or its digits or its result above the largest Real48.
  out_of_range,
};

// The same conversion, saying which way it failed. On ok, result is what parse_real gives;
// otherwise result.value is six zero bytes and result.unconsumed counts the bytes after the
// number that broke a limit (out_of_range), or all of them (not_a_number). So a whole text
// that has the syntax but cannot be converted is out_of_range with unconsumed == 0.
REAL48_API ParseStatus parse_real(const std::uint8_t* text, std::size_t length, ParsedReal& result) noexcept;

// The whole text as one number ("a number and nothing else"): parse_real's status, except
// that bytes after the number make the text not_a_number, also when the number before them
// broke a limit. value is the number on ok, six zero bytes otherwise.
inline ParseStatus parse_whole_real(const std::uint8_t* text, std::size_t length, Real48& value) noexcept {
  ParsedReal parsed;
  const ParseStatus status = parse_real(text, length, parsed);
  if (parsed.unconsumed != 0) {
    value = Real48{};
    return ParseStatus::not_a_number;
  }
  value = parsed.value;  // six zero bytes on failure
  return status;
}

// The longest text that the programs hand to parse_real as one number, so that their scanners
// need only fixed storage: far more than any number written by hand or by a program needs.
// A longer token is refused whole, never cut, since a cut one could read as another number.
inline constexpr std::size_t number_text_limit = 4096;

// ---------------------------------------------------------------------------------------
// Real48 to decimal text
// ---------------------------------------------------------------------------------------

// d1.d2...d12 x 10^exponent: the first 12 digits of v, cut not rounded, where v is |x|
// scaled by one power of ten into 1 <= v < 10 with the arithmetic above. Zero gives
// twelve "0" and exponent 0; otherwise d1 is 1 to 9 and exponent is -39 to 38.
struct RealDigits {
  char digits[12];  // '0' to '9', no terminator
  std::int16_t exponent;
};

REAL48_API RealDigits real48_digits(Real48 x) noexcept;

// The form parameter for a field width and a count of decimals:
//   decimals < 0:      -N, scientific with N = width - 6 significant digits, held to 2..11
//   decimals 0 to 11:  D, fixed with D digits after the point
//   decimals > 11:     11
REAL48_API std::int16_t real_form(std::int16_t width, std::int16_t decimals) noexcept;

// The 17-column form: real_form(17, -1), " 1.2345600000E+02", the eleven digits shown.
inline constexpr std::int16_t seventeen_column_form = -11;

// The longest text of format_real: "-", 39 integer digits, "." and 11 decimals.
inline constexpr std::size_t real_text_max_length = 52;

struct RealText {
  char chars[64];  // the text in chars[0 .. length), then a zero byte; the rest is unspecified
  std::uint8_t length;
};

// The text of x in the given form (first held within -11 to 11), shown digits rounded
// half up from real48_digits, at most 11 significant digits:
//   -N (scientific): sign or blank, d1, "." and d2..dN when N >= 2, "E", "+" or "-", two
//                    exponent digits; N + 6 characters (N + 5 for N = 1), for instance
//                    " 1.2345600000E+02" for seventeen_column_form.
//   D (fixed):       "-" for a set sign bit (nothing otherwise), the integer digits ("0"
//                    below one), then "." and D decimals when D > 0; at most
//                    real_text_max_length characters, for instance "123.5" for 123.456 and
//                    form 1.
// The sign shown is the sign bit, also for a zero pattern with the sign bit set.
REAL48_API RealText format_real(Real48 x, std::int16_t form) noexcept;

// Storage in which format_real writes its text directly: the longest text and more, since
// the layout writes in groups that may run past the text's end.
inline constexpr std::size_t real_text_room = 64;
static_assert(real_text_max_length < real_text_room);

// The same text written into [first, last), with no copy when the storage holds at least
// real_text_room bytes; returns the end of the text, or nullptr (nothing written) when it
// does not fit. Bytes of [first, last) past the text may be overwritten.
REAL48_API char* format_real(Real48 x, std::int16_t form, char* first, char* last) noexcept;

}  // namespace real48

// ---------------------------------------------------------------------------------------
// Exact conversions to and from IEEE double, and the exact decimal value
// ---------------------------------------------------------------------------------------

namespace real48 {

// The same value as a double: exact for every pattern (40 significant bits and exponents
// 2^-128 to 2^126 fit a double). A zero pattern gives +0.0 or -0.0 by its sign bit.
REAL48_API double real_to_double(Real48 x) noexcept;

// The double's bits, rounded with integers (the rounding mode plays no part): the 53-bit
// significand to 40 bits at the double's own exponent, an exact half away from zero. +0.0,
// -0.0 and a rounded magnitude below 2^-128 give six zero bytes; a rounded magnitude above
// the largest Real48, NaN and the infinities give std::nullopt.
// real_from_double(real_to_double(x)) is x, byte for byte, whenever x's exponent byte is not 0.
REAL48_API std::optional<Real48> real_from_double(double d) noexcept;

// The longest text of exact_decimal: "-0." and 167 fraction digits, for exponent byte 1 and
// an odd significand (2^-167 needs all 167 digits: 2^-k ends in 5 at the k-th place).
inline constexpr std::size_t exact_decimal_max_length = 170;

// The exact decimal value of x (every Real48 is a finite binary fraction): "-" when the sign
// bit is set (also for a zero pattern), the integer digits ("0" below one), then "." and the
// fraction digits when there are any, never a trailing zero among them, and no exponent.
// Writes no terminator. Returns the length, or 0 (writing nothing) when size is too small.
//   81 00 00 00 00 00 -> "1"    7D CD CC CC CC 4C -> "0.1000000000000227373675443232059478759765625"
REAL48_API std::size_t exact_decimal(Real48 x, char* out, std::size_t size) noexcept;

}  // namespace real48

#endif  // C++17
