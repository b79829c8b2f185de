// SPDX-License-Identifier: MIT
#pragma once
// real48pack's conversions of one number's text: the Real48, or why there is none.
#include <cstddef>
#include <cstdint>

#include "real48/real48.h"

namespace datafile {

// The longest number taken whole, as for the console's stream input.
inline constexpr std::size_t max_number = real48::number_text_limit;

enum class Verdict : std::uint8_t { value, not_a_number, out_of_range };

// As real48write converts a typed number: the whole text is one number or none; the value
// in parsed.value. Here, so that the packer's line loop can call it inline and take the value
// from there.
inline Verdict legacy_verdict(const std::uint8_t* text, std::size_t length,
                              real48::ParsedReal& parsed) noexcept {
  const real48::ParseStatus status = real48::parse_whole_real(text, length, parsed.value);
  return status == real48::ParseStatus::ok             ? Verdict::value
         : status == real48::ParseStatus::out_of_range ? Verdict::out_of_range
                                                       : Verdict::not_a_number;
}
inline Verdict convert_legacy(const std::uint8_t* text, std::size_t length, real48::Real48& value) noexcept {
  real48::ParsedReal parsed;
  const Verdict verdict = legacy_verdict(text, length, parsed);
  if (verdict == Verdict::value) value = parsed.value;
  return verdict;
}
// Through the nearest IEEE double (std::from_chars, a leading '+' allowed), then rounded to
// Real48; below the smallest double is zero, above the largest Real48 out of range.
Verdict convert_double(const std::uint8_t* text, std::size_t length, real48::Real48& value) noexcept;

using Converter = Verdict (*)(const std::uint8_t* text, std::size_t length, real48::Real48& value) noexcept;

}  // namespace datafile
