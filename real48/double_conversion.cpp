// SPDX-License-Identifier: MIT
// Real48 to and from IEEE double on the double's bits: integer work only, so the rounding
// mode and the machine's floating point never enter.
#include <cstdint>
#include <optional>

#include "real48/layout.h"

namespace real48 {
namespace {

constexpr int double_fraction_bits = 52;
constexpr int dropped_bits = double_fraction_bits + 1 - 40;  // 53-bit significand to 40 bits
constexpr std::uint64_t double_exponent_mask = 0x7FF;
constexpr int double_bias = 1023;
constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;

}  // namespace

double real_to_double(Real48 x) noexcept {
  // On the word, not through the public real_is_zero and unpack_real: no calls.
  const layout::Word w = layout::to_word(x);
  const std::uint64_t sign = layout::is_negative(w) ? sign_bit : 0;
  if (layout::is_zero(w)) return layout::bit_cast<double>(sign);
  // Exponent bytes 1 to 255 are 2^-128 to 2^126: always a normal double.
  const std::uint64_t exponent =
      static_cast<std::uint64_t>(layout::exponent(w) - layout::exponent_bias + double_bias);
  const std::uint64_t fraction = (layout::significand(w) - hidden_bit) << dropped_bits;
  return layout::bit_cast<double>(sign | exponent << double_fraction_bits | fraction);
}

std::optional<Real48> real_from_double(double d) noexcept {
  const std::uint64_t bits = layout::bit_cast<std::uint64_t>(d);
  const std::uint64_t biased = (bits >> double_fraction_bits) & double_exponent_mask;
  if (biased == double_exponent_mask) return std::nullopt;  // infinity or NaN
  // Zero and the subnormals (below 2^-1022, far below 2^-128) are zero.
  if (biased == 0) return Real48{};
  const std::uint64_t significand =
      (std::uint64_t{1} << double_fraction_bits) | (bits & ((std::uint64_t{1} << double_fraction_bits) - 1));
  std::uint64_t rounded = significand >> dropped_bits;
  // An exact half rounds up in magnitude: the sign is applied afterwards.
  if ((significand >> (dropped_bits - 1)) & 1) ++rounded;
  int exponent = static_cast<int>(biased) - double_bias + layout::exponent_bias;
  if (rounded >> 40) {  // 2^40: the carry went into a new leading bit
    rounded >>= 1;
    ++exponent;
  }
  if (exponent > 255) return std::nullopt;
  if (exponent < 1) return Real48{};
  return layout::to_real(layout::make((bits & sign_bit) != 0, exponent, rounded));
}

}  // namespace real48
