// SPDX-License-Identifier: MIT
#pragma once
// Inside the library only: the float fields' text both ways, as record_layout.h states it.
// float_text.cpp writes and reads float32 and float64 with std::to_chars and std::from_chars;
// builds whose C++ library has neither for floating point (libc++ 13: the WebAssembly build)
// define RECORDS_PORTABLE_FLOAT_TEXT and get float_text_portable.cpp's exact integer code.
// Writing takes float80_shortest.cpp's 128-bit conversions first (float80 on every build,
// float32 and float64 where std::to_chars is the fallback), which hand the few cases they
// cannot prove to the exact code or std::to_chars (and reading float80, natively, to strtold).
#include <cstddef>
#include <cstdint>

#include "records/record_layout.h"

namespace records {

// More than the longest text of a float field: "-unnormal(0x7ffe,0x7fffffffffffffff)" has
// 36 characters; a float80 number at most 29 (sign, 21 digits, point, "e-4951").
inline constexpr std::size_t float_text_room = 48;

// Each writes at p (float_text_room bytes) and returns the end of the text.
char* put_float32(char* p, float value) noexcept;
char* put_float64(char* p, double value) noexcept;
char* put_float80(char* p, Extended value) noexcept;

// The NaN spellings and the other non-numbers (shared by both paths).
char* put_float32_nan(char* p, std::uint32_t bits) noexcept;
char* put_float64_nan(char* p, std::uint64_t bits) noexcept;
// float80 patterns that are no number (NaN, infinity, unnormal, pseudo-*); nullptr for a number.
char* put_float80_special(char* p, Extended value) noexcept;

// The same with integer arithmetic alone (float_text_portable.cpp), on every build.
char* portable_put_float32(char* p, float value) noexcept;
char* portable_put_float64(char* p, double value) noexcept;
char* portable_put_float80(char* p, Extended value) noexcept;
EncodeStatus portable_parse_float32(std::string_view text, std::uint32_t& bits) noexcept;
EncodeStatus portable_parse_float64(std::string_view text, std::uint64_t& bits) noexcept;
EncodeStatus portable_parse_float80(std::string_view text, Extended& value) noexcept;
EncodeStatus portable_parse_double_or_zero(std::string_view text, double& value) noexcept;

// The plain form of std::to_chars: fixed or scientific, whichever is shorter, fixed on a tie.
// digits[0..n) the significant digits (no leading or trailing zero), exponent that of the
// first; integer_digits, when the fixed form of an integer is taken, the value's own digits.
char* put_plain_decimal(char* p, bool negative, const char* digits, std::size_t n, long exponent,
                        const char* integer_digits, std::size_t integer_length) noexcept;

// float80's fast conversions (float80_shortest.cpp): the same text and bits as the exact
// ones, or nullptr and false where their check cannot prove it. fast_put_float80 takes
// numbers only (put_float80_special's patterns excluded); fast_parse_float80 takes no
// spelling but decimal numbers, and none that check_decimal refuses.
char* fast_put_float80(char* p, Extended value) noexcept;
bool fast_parse_float80(std::string_view text, Extended& value) noexcept;
// float32 and float64 numbers by the same 128-bit method: std::to_chars's text, or nullptr
// where the check cannot prove it, for infinity and for NaN (which the callers take first).
char* fast_put_float32(char* p, float value) noexcept;
char* fast_put_float64(char* p, double value) noexcept;

// A float field's text to its bits, by the rules of record_layout.h (encode_field).
EncodeStatus parse_float32(std::string_view text, std::uint32_t& bits) noexcept;
EncodeStatus parse_float64(std::string_view text, std::uint64_t& bits) noexcept;
EncodeStatus parse_float80(std::string_view text, Extended& value) noexcept;
// A decimal number (no other spelling) to the nearest double, zero below the smallest one;
// for real48's nearest_double.
EncodeStatus parse_double_or_zero(std::string_view text, double& value) noexcept;

// What both paths share: the syntax of a decimal number, checked before a conversion so that
// neither path takes more than it (no "inf", no hex, no blanks).
struct DecimalSyntax {
  bool ok;
  bool negative;
  bool zero;                // every digit 0
  std::int64_t magnitude;   // decimal exponent of the first non-zero digit, held to +-1e9
  std::string_view number;  // the text after a leading "+" (from_chars takes no "+")
};
DecimalSyntax check_decimal(std::string_view text) noexcept;

// The longest text taken as a number: as real48's own limit.
inline constexpr std::size_t float_text_limit = real48::number_text_limit;

// The spellings other than numbers; returns true (and the status) when text is one of them.
bool parse_float32_special(std::string_view text, std::uint32_t& bits, EncodeStatus& status) noexcept;
bool parse_float64_special(std::string_view text, std::uint64_t& bits, EncodeStatus& status) noexcept;
bool parse_float80_special(std::string_view text, Extended& value, EncodeStatus& status) noexcept;

}  // namespace records
