// SPDX-License-Identifier: MIT
#pragma once
// Inside the library only: Real48 to and from IEEE double on words, inline, so that the
// array loops of the C interface keep each record in a register from its load to its store.
// Integer work only: the rounding mode and the machine's floating point never enter.

#include <cstring>

#include "real48/layout.h"

namespace real48::layout {

inline constexpr int double_fraction_bits = 52;
inline constexpr int dropped_bits = double_fraction_bits + 1 - 40;  // 53-bit significand to 40 bits
// A double's biased exponent b stands for the Real48 exponent byte b - 894 (1023 - 129).
inline constexpr int double_bias_offset = 1023 - exponent_bias;
inline constexpr std::uint64_t double_fraction_mask = (std::uint64_t{1} << double_fraction_bits) - 1;

// The double of a word's low 48 bits (the bits above them are ignored): exact for every
// pattern, since exponent bytes 1 to 255 are 2^-128 to 2^126, always a normal double. A zero
// pattern gives +0.0 or -0.0 by its sign bit.
inline double word_to_double(Word w) noexcept {
  const std::uint64_t sign = (w & sign_bit) << 16;  // bit 47 to bit 63
  const std::uint64_t e = w & 0xFF;
  const std::uint64_t magnitude = (e + double_bias_offset) << double_fraction_bits |
                                  (w << (dropped_bits - 8) & (hidden_bit - 1) << dropped_bits);
  // A zero's magnitude is masked off rather than branched around: zeros are as likely as not.
  return bit_cast<double>(sign | (magnitude & (0 - static_cast<std::uint64_t>(e != 0))));
}

// The nearest Real48 to d, an exact half away from zero, as a word; `overflow` for NaN, the
// infinities and a rounded magnitude above the largest Real48. Zero, the subnormals and a
// rounded magnitude below 2^-128 give six zero bytes.
inline Word word_from_double(double d) noexcept {
  const std::uint64_t bits = bit_cast<std::uint64_t>(d);
  const int biased = static_cast<int>(bits >> double_fraction_bits & 0x7FF);
  const std::uint64_t significand = std::uint64_t{1} << double_fraction_bits | (bits & double_fraction_mask);
  // Half of the last kept bit added in magnitude: the sign is applied afterwards. A carry
  // to 2^40 is the next binade's 1.0, whose kept fraction bits are all zero.
  const std::uint64_t rounded = (significand + (std::uint64_t{1} << (dropped_bits - 1))) >> dropped_bits;
  const int e = biased - double_bias_offset + static_cast<int>(rounded >> 40);
  // Zero and the subnormals (biased 0) fall far below byte 1, NaN and the infinities (2047)
  // far above 255: the range check alone sorts them out.
  if (static_cast<unsigned>(e - 1) < 255u)
    return static_cast<Word>(e) | (rounded & (hidden_bit - 1)) << 8 | (bits >> 63) << 47;
  return e > 255 ? overflow : zero;
}

// A record's six bytes as a word from eight bytes at `at` (the two after the record must be
// readable; the word's bits above 47 are then theirs), or from the six alone.
inline Word load_eight(const void* at) noexcept {
  std::uint64_t w;
  std::memcpy(&w, at, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}
inline Word load_six(const void* at) noexcept {
  Real48 x;
  std::memcpy(x.bytes, at, 6);
  return to_word(x);
}

// A word's six bytes at `at` in one store of eight (the two after the record are written
// too, with bits 48 to 63), or in a store of four and one of two.
inline void store_eight(Word w, void* at) noexcept {
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  std::memcpy(at, &w, 8);
}
inline void store_six(Word w, void* at) noexcept {
  if constexpr (std::endian::native == std::endian::big) {
    const Real48 x = to_real(w);
    std::memcpy(at, x.bytes, 6);
  } else {
    const auto low = static_cast<std::uint32_t>(w);
    const auto high = static_cast<std::uint16_t>(w >> 32);
    std::memcpy(at, &low, 4);
    std::memcpy(static_cast<unsigned char*>(at) + 4, &high, 2);
  }
}

}  // namespace real48::layout
