// SPDX-License-Identifier: MIT
// real48pack's conversions: see numbers.h.
#include "datafile/numbers.h"

#include <charconv>
#include <system_error>

namespace datafile {
namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The place of the first non-zero digit of the mantissa that starts at t[i] (1 for the
// units, 0 for tenths, -1 for hundredths...); i moves past the mantissa.
std::int64_t first_digit_place(const char* t, std::size_t n, std::size_t& i) {
  std::int64_t place = 0;
  bool seen = false, after_point = false;
  for (; i < n && (is_digit(t[i]) || t[i] == '.'); ++i) {
    if (t[i] == '.') {
      after_point = true;
      continue;
    }
    seen = seen || t[i] != '0';
    if (!seen && after_point) --place;
    if (seen && !after_point && place < (std::int64_t{1} << 40)) ++place;
  }
  return place;
}

// The decimal exponent at t[i] ("e-12"), 0 when there is none; held below 2^40.
std::int64_t decimal_exponent(const char* t, std::size_t n, std::size_t i) {
  if (i >= n || (t[i] != 'e' && t[i] != 'E')) return 0;
  ++i;
  const bool negative = i < n && t[i] == '-';
  if (i < n && (t[i] == '-' || t[i] == '+')) ++i;
  std::int64_t exponent = 0;
  for (; i < n && is_digit(t[i]); ++i)
    if (exponent < (std::int64_t{1} << 40)) exponent = exponent * 10 + (t[i] - '0');
  return negative ? -exponent : exponent;
}

// Whether a decimal text that a double cannot hold is below one (it underflowed) rather
// than above (it overflowed): the place of its first non-zero digit plus its exponent.
bool decimal_is_tiny(const char* t, std::size_t n) {
  std::size_t i = (n > 0 && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  const std::int64_t place = first_digit_place(t, n, i);
  return place + decimal_exponent(t, n, i) < 0;
}

}  // namespace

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
