// SPDX-License-Identifier: MIT
#pragma once
// Inside the library only: the unsigned big integers of the exact float conversions
// (float_text_portable.cpp writes the text, float_text_portable_read.cpp reads it).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace records::exact {

// Does exact arithmetic on non-negative integers of up to 1240 limbs, held in a fixed array so
// that no step needs the heap. A value is loaded by set or assign, then changed in place by small
// factors, shifts and divisions, or combined with a second Big by the free functions. They all
// share one rule: the top used limb is not zero, and zero itself has size 0. The size comparison,
// bit_length and is_zero give right answers only while that holds.
__extension__ typedef unsigned __int128 u128;

// An unsigned big integer, little-endian 32-bit limbs. Room for the largest number either
// conversion makes: 5^16447 * 2^68 (a float80 subnormal's midpoint as a decimal integer),
// about 38,260 bits; and 10^9050 * 2^70 when reading a 4096-digit text.
struct Big {
  static constexpr std::size_t capacity = 1240;  // 39,680 bits
  // Left uninitialized: only the first size limbs mean anything, so code that grows the number
  // must write a limb before reading it.
  std::uint32_t limb[capacity];
  std::size_t size = 0;

  void set(u128 v) noexcept {
    size = 0;
    while (v != 0) {
      limb[size++] = static_cast<std::uint32_t>(v);
      v >>= 32;
    }
  }
  bool is_zero() const noexcept { return size == 0; }
  // The top limb must not be zero, as __builtin_clz is undefined for 0. For 2^32 the limbs are {0,
  // 1}, which gives 32 * 1 + (32 - 31) = 33.
  std::size_t bit_length() const noexcept {
    if (size == 0) return 0;
    return 32 * (size - 1) + static_cast<std::size_t>(32 - __builtin_clz(limb[size - 1]));
  }
  // The factor must not be 0: nothing is trimmed here, so the zero limbs would still count in
  // size.
  void multiply(std::uint32_t factor) noexcept {
    std::uint64_t carry = 0;
    for (std::size_t k = 0; k < size; ++k) {
      const std::uint64_t product = std::uint64_t{limb[k]} * factor + carry;
      limb[k] = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0 && size < capacity) limb[size++] = static_cast<std::uint32_t>(carry);
  }
  void add(std::uint32_t n) noexcept {
    // n doubles as the carry, so the loop ends at the first limb that does not overflow.
    for (std::size_t k = 0; n != 0; ++k) {
      if (k == size) {
        if (size == capacity) return;
        limb[size++] = 0;
      }
      const std::uint64_t sum = std::uint64_t{limb[k]} + n;
      limb[k] = static_cast<std::uint32_t>(sum);
      n = static_cast<std::uint32_t>(sum >> 32);
    }
  }
  // *= 5^n, thirteen fives at a time (5^13 = 1220703125 < 2^32).
  void multiply_by_power_of_five(std::size_t n) noexcept {
    for (; n >= 13; n -= 13) multiply(1220703125u);
    // At most twelve fives are left, and 5^12 = 244140625 fits in 32 bits. For n = 15 the factors
    // are 5^13 and then 25.
    std::uint32_t rest = 1;
    for (; n > 0; --n) rest *= 5;
    multiply(rest);
  }
  // *= 10^n, nine tens at a time.
  void multiply_by_power_of_ten(std::size_t n) noexcept {
    for (; n >= 9; n -= 9) multiply(1000000000u);
    std::uint32_t rest = 1;
    for (; n > 0; --n) rest *= 10;
    multiply(rest);
  }
  void shift_left(std::size_t bits) noexcept {
    if (size == 0) return;
    const std::size_t words = bits / 32, rest = bits % 32;
    const std::size_t grown = size + words + 1 > capacity ? capacity - words - 1 : size;
    limb[grown + words] = 0;
    // From the top limb down, because the result overwrites its own source. Each limb's low part
    // is stored first, and the next lower limb then ORs its high bits into it.
    for (std::size_t k = grown; k-- > 0;) {
      const std::uint64_t wide = std::uint64_t{limb[k]} << rest;
      limb[k + words + 1] |= static_cast<std::uint32_t>(wide >> 32);
      limb[k + words] = static_cast<std::uint32_t>(wide);
    }
    for (std::size_t k = 0; k < words; ++k) limb[k] = 0;
    size = grown + words + 1;
    trim();
  }
  void shift_right_one() noexcept {
    // Going upwards, limb k + 1 is still unshifted when its lowest bit moves into limb k.
    for (std::size_t k = 0; k < size; ++k) limb[k] = limb[k] >> 1 | (k + 1 < size ? limb[k + 1] << 31 : 0);
    trim();
  }
  // /= d, returning the remainder.
  std::uint32_t divide(std::uint32_t d) noexcept {
    std::uint64_t remainder = 0;
    for (std::size_t k = size; k-- > 0;) {
      const std::uint64_t part = remainder << 32 | limb[k];
      // The remainder is below d, so part / d is below 2^32 and the cast loses nothing.
      limb[k] = static_cast<std::uint32_t>(part / d);
      remainder = part % d;
    }
    trim();
    return static_cast<std::uint32_t>(remainder);
  }
  void trim() noexcept {
    while (size > 0 && limb[size - 1] == 0) --size;
  }
};

inline int compare(const Big& a, const Big& b) noexcept {
  if (a.size != b.size) return a.size < b.size ? -1 : 1;
  for (std::size_t k = a.size; k-- > 0;)
    if (a.limb[k] != b.limb[k]) return a.limb[k] < b.limb[k] ? -1 : 1;
  return 0;
}

// a -= b, for a >= b.
inline void subtract(Big& a, const Big& b) noexcept {
  std::int64_t borrow = 0;
  for (std::size_t k = 0; k < a.size; ++k) {
    // The lowest possible d is 0 - (2^32 - 1) - 1 = -2^32, so adding 2^32 once is enough to bring
    // it back into range.
    std::int64_t d = static_cast<std::int64_t>(a.limb[k]) - (k < b.size ? b.limb[k] : 0) - borrow;
    borrow = d < 0;
    if (d < 0) d += std::int64_t{1} << 32;
    a.limb[k] = static_cast<std::uint32_t>(d);
  }
  a.trim();
}

// a += b.
inline void add(Big& a, const Big& b) noexcept {
  std::uint64_t carry = 0;
  const std::size_t n = std::max(a.size, b.size);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint64_t sum =
        std::uint64_t{k < a.size ? a.limb[k] : 0} + (k < b.size ? b.limb[k] : 0) + carry;
    a.limb[k] = static_cast<std::uint32_t>(sum);
    carry = sum >> 32;
  }
  a.size = n;
  if (carry != 0 && n < Big::capacity) a.limb[a.size++] = static_cast<std::uint32_t>(carry);
}

inline void assign(Big& a, const Big& b) noexcept {
  std::memcpy(a.limb, b.limb, b.size * sizeof b.limb[0]);
  a.size = b.size;
}

// out = a * b (out is neither).
inline void multiply(Big& out, const Big& a, const Big& b) noexcept {
  const std::size_t n = std::min(a.size + b.size, Big::capacity);
  std::memset(out.limb, 0, n * sizeof out.limb[0]);
  for (std::size_t i = 0; i < b.size; ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < a.size && i + j < n; ++j) {
      // Cannot overflow: (2^32 - 1)^2 + 2 * (2^32 - 1) is exactly 2^64 - 1.
      const std::uint64_t t = std::uint64_t{a.limb[j]} * b.limb[i] + out.limb[i + j] + carry;
      out.limb[i + j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    // No earlier row has reached this limb, so the carry is stored rather than added.
    if (i + a.size < n) out.limb[i + a.size] = static_cast<std::uint32_t>(carry);
  }
  out.size = n;
  out.trim();
}

}  // namespace records::exact
