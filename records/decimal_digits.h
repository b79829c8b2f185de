// SPDX-License-Identifier: MIT
#pragma once
// Inside the library and the data tools only (not installed): decimal digits by whole words,
// for the float fields' texts and real48dump's integer columns.
#include <bit>
#include <cstdint>

namespace records::digits {

// "00" to "99", two characters each.
inline constexpr char pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// 10^0 to 10^19: at namespace scope, so that a call reads the table rather than building it.
inline constexpr std::uint64_t powers_of_ten[20] = {1ull,
                                                    10ull,
                                                    100ull,
                                                    1000ull,
                                                    10000ull,
                                                    100000ull,
                                                    1000000ull,
                                                    10000000ull,
                                                    100000000ull,
                                                    1000000000ull,
                                                    10000000000ull,
                                                    100000000000ull,
                                                    1000000000000ull,
                                                    10000000000000ull,
                                                    100000000000000ull,
                                                    1000000000000000ull,
                                                    10000000000000000ull,
                                                    100000000000000000ull,
                                                    1000000000000000000ull,
                                                    10000000000000000000ull};

// The number of decimal digits of n (none for 0): the bit length times log10(2) is the count
// or one less, and one comparison with a power of ten decides.
constexpr int count(std::uint64_t n) noexcept {
  const int guess = ((64 - std::countl_zero(n | 1)) * 1233) >> 12;
  return guess + (n >= powers_of_ten[guess] ? 1 : 0);
}

// The eight decimal places of n < 10^8 as digit values (0 to 9, not yet characters), the
// first in the word's lowest byte: n split in two halves of four digits, each of them in two
// pairs and each pair in two digits, every lane of the word at once. y * 10486 >> 20 is
// y / 100 for y < 10^4 and y * 103 >> 10 is y / 10 for y < 100; neither product reaches the
// next lane.
constexpr std::uint64_t eight_lanes(std::uint32_t n) noexcept {
  const std::uint64_t halves = n / 10000 | std::uint64_t{n % 10000} << 32;
  const std::uint64_t hundreds = (halves * 10486 >> 20) & 0x0000007F0000007Full;
  const std::uint64_t pairs = hundreds | (halves - hundreds * 100) << 16;
  const std::uint64_t tens = (pairs * 103 >> 10) & 0x000F000F000F000Full;
  return tens | (pairs - tens * 10) << 8;
}

}  // namespace records::digits
