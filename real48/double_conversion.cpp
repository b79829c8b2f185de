// SPDX-License-Identifier: MIT
// Real48 to and from IEEE double: the public forms of double_bits.h.
#include <optional>

#include "real48/double_bits.h"

namespace real48 {

double real_to_double(Real48 x) noexcept { return layout::word_to_double(layout::to_word(x)); }

std::optional<Real48> real_from_double(double d) noexcept {
  const layout::Word w = layout::word_from_double(d);
  if (w & layout::overflow) return std::nullopt;
  return layout::to_real(w);
}

}  // namespace real48
