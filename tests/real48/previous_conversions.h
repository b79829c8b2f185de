// SPDX-License-Identifier: MIT
#pragma once
// The conversions before their fast rewrite, for the old-against-new sweep only.

#include "real48/real48.h"

namespace previous {

real48::RealDigits real48_digits(real48::Real48 x) noexcept;
real48::RealText format_real(real48::Real48 x, std::int16_t form) noexcept;
std::optional<real48::ParsedReal> parse_real(const std::uint8_t* text, std::size_t length) noexcept;

}  // namespace previous
