// SPDX-License-Identifier: MIT
// real48pack's conversions: see numbers.h.
#include "datafile/numbers.h"

#include <charconv>
#include <system_error>

namespace datafile {
namespace {

// [sign] (digits [. digits] | . digits) [e [sign] (digits | $ hexdigits)]: the syntax of
// parse_real, limits not checked, to tell "out of range" from "not a number".
bool has_number_syntax(const std::uint8_t* t, std::size_t n) {
  std::size_t i = 0;
  auto digits = [&](bool hex) {
    const std::size_t from = i;
    while (i < n && ((t[i] >= '0' && t[i] <= '9') ||
                     (hex && ((t[i] >= 'a' && t[i] <= 'f') || (t[i] >= 'A' && t[i] <= 'F')))))
      ++i;
    return i - from;
  };
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  const std::size_t integer = digits(false);
  if (i < n && t[i] == '.') {
    ++i;
    digits(false);
  } else if (integer == 0) {
    return false;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (i < n && t[i] == '$') {
      ++i;
      if (digits(true) == 0) return false;
    } else if (digits(false) == 0) {
      return false;
    }
  }
  return i == n;
}

// Whether a decimal text that a double cannot hold is below one (it underflowed) rather
// than above (it overflowed): the place of its first non-zero digit plus its exponent.
bool decimal_is_tiny(const char* t, std::size_t n) {
  std::size_t i = (n > 0 && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  std::int64_t place = 0;
  bool seen = false, after_point = false;
  for (; i < n && ((t[i] >= '0' && t[i] <= '9') || t[i] == '.'); ++i) {
    if (t[i] == '.') {
      after_point = true;
    } else if (!seen && t[i] == '0') {
      if (after_point) --place;
    } else {
      if (!after_point && place < (std::int64_t{1} << 40)) ++place;
      seen = true;
    }
  }
  std::int64_t exponent = 0;
  bool negative = false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i)
      if (exponent < (std::int64_t{1} << 40)) exponent = exponent * 10 + (t[i] - '0');
  }
  return place + (negative ? -exponent : exponent) < 0;
}

}  // namespace

Verdict convert_legacy(const std::uint8_t* t, std::size_t n, real48::Real48& value) noexcept {
  const auto parsed = real48::parse_real(t, n);
  if (parsed && parsed->unconsumed == 0) {
    value = parsed->value;
    return Verdict::value;
  }
  return !parsed && has_number_syntax(t, n) ? Verdict::out_of_range : Verdict::not_a_number;
}

Verdict convert_double(const std::uint8_t* bytes, std::size_t n, real48::Real48& value) noexcept {
  const char* t = reinterpret_cast<const char*>(bytes);
  const char* const end = t + n;
  // std::from_chars takes no "+", strtod and its users do; a sign after it is still an error.
  const char* first = (n > 1 && t[0] == '+' && t[1] != '-' && t[1] != '+') ? t + 1 : t;
  double d = 0;
  const std::from_chars_result r = std::from_chars(first, end, d);
  if (r.ptr != end || r.ec == std::errc::invalid_argument) return Verdict::not_a_number;
  if (r.ec == std::errc::result_out_of_range) {
    if (!decimal_is_tiny(t, n)) return Verdict::out_of_range;
    value = real48::Real48{};  // below the smallest double: far below 2^-128
    return Verdict::value;
  }
  if (d != d) return Verdict::not_a_number;  // "nan"
  const auto converted = real48::real_from_double(d);
  if (!converted) return Verdict::out_of_range;
  value = *converted;
  return Verdict::value;
}

}  // namespace datafile
