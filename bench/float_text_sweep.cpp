// SPDX-License-Identifier: MIT
// Every float32 number (all 2^32 patterns but the NaNs, which have their own spelling) through
// put_float32 against std::to_chars, and through the fast conversion alone, counting the
// patterns it hands over. Too long for the tests (minutes); run by hand:
//   float_text_sweep [first-pattern [last-pattern]]   (hexadecimal, default all)
// Prints the mismatches (none expected) and the counts; exit status 1 on a mismatch.
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "records/float_text.h"

int main(int argc, char** argv) {
  const std::uint64_t first = argc > 1 ? std::strtoull(argv[1], nullptr, 16) : 0;
  const std::uint64_t last = argc > 2 ? std::strtoull(argv[2], nullptr, 16) : 0xFFFFFFFF;
  std::uint64_t numbers = 0, handed_over = 0, mismatches = 0;
  for (std::uint64_t pattern = first; pattern <= last; ++pattern) {
    const auto bits = static_cast<std::uint32_t>(pattern);
    if ((bits & 0x7F800000) == 0x7F800000 && (bits & 0x7FFFFF) != 0) continue;  // NaN
    float v;
    std::memcpy(&v, &bits, 4);
    char expected[64], whole[records::float_text_room], fast[records::float_text_room];
    const char* const expected_end = std::to_chars(expected, expected + sizeof expected, v).ptr;
    const char* const whole_end = records::put_float32(whole, v);
    const char* const fast_end = records::fast_put_float32(fast, v);
    const auto length = static_cast<std::size_t>(expected_end - expected);
    ++numbers;
    handed_over += fast_end == nullptr ? 1 : 0;
    const bool whole_right = static_cast<std::size_t>(whole_end - whole) == length && std::memcmp(whole, expected, length) == 0;
    const bool fast_right = fast_end == nullptr || (static_cast<std::size_t>(fast_end - fast) == length &&
                                                    std::memcmp(fast, expected, length) == 0);
    if (!whole_right || !fast_right) {
      if (++mismatches <= 20)
        std::printf("%08" PRIx32 ": std::to_chars %.*s, put_float32 %.*s\n", bits, static_cast<int>(length), expected,
                    static_cast<int>(whole_end - whole), whole);
    }
  }
  std::printf("%" PRIu64 " numbers, %" PRIu64 " mismatches, %" PRIu64 " handed over to std::to_chars\n", numbers,
              mismatches, handed_over);
  return mismatches == 0 ? 0 : 1;
}
