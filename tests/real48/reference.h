// SPDX-License-Identifier: MIT
#pragma once
// A straightforward model of the Real48 operations and conversions, written from their
// step-by-step definitions without any shortcut: bit-by-bit restoring division, a full
// 96-bit product, every digit through the rounded chain, every power built on demand.
// The library's faster paths are pinned against it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "real48/real48.h"

namespace reference {

using real48::Real48;

std::optional<Real48> times_ten(Real48 x);
std::optional<Real48> add(Real48 x, Real48 y);  // operands of equal sign
std::optional<Real48> multiply(Real48 x, Real48 y);
std::optional<Real48> divide(Real48 x, Real48 y);  // y non-zero
Real48 from_integer(std::int32_t a);
Real48 power_of_ten(int n);
std::optional<Real48> scale(Real48 x, int k);

struct Parsed {
  Real48 value;
  std::size_t unconsumed;
};
std::optional<Parsed> parse(const std::string& text);

// The 12 digits of real48_digits, from exact integer arithmetic on the scaled value.
struct Digits {
  std::string digits;
  int exponent;
};
Digits digits(Real48 x);

// format_real from the digit string by decimal integer rounding.
std::string format(Real48 x, int form);

// Whether the whole text is one number of the syntax (limits not checked).
bool matches_number_syntax(const std::string& text);

}  // namespace reference
