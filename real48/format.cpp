// SPDX-License-Identifier: MIT
// The Real48 byte layout: zero test, sign, and the unpacked (sign, exponent, significand).
#include "real48/layout.h"

namespace real48 {

bool real_is_zero(Real48 x) noexcept { return x.bytes[0] == 0; }

bool real_is_negative(Real48 x) noexcept { return layout::is_negative(layout::to_word(x)); }

Real48 real_magnitude(Real48 x) noexcept { return layout::to_real(layout::magnitude(layout::to_word(x))); }

UnpackedReal unpack_real(Real48 x) noexcept {
  const layout::Word w = layout::to_word(x);
  return {layout::is_negative(w), x.bytes[0], layout::significand(w)};
}

Real48 pack_real(UnpackedReal parts) noexcept {
  return layout::to_real(layout::make(parts.negative, parts.exponent, parts.significand));
}

}  // namespace real48
