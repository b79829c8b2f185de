// SPDX-License-Identifier: MIT
// Text put together in a caller's fixed buffer, for help texts, messages and the progress
// line: what does not fit is cut, never written past the end. Private to datafile/.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace datafile {

struct BoundedText {
  char* out;
  std::size_t room;
  std::size_t length = 0;

  void add(std::string_view text) {
    const std::size_t n = std::min(text.size(), room - length);
    std::memcpy(out + length, text.data(), n);
    length += n;
  }
  void pad_to(std::size_t column) {
    while (length < room && length < column) out[length++] = ' ';
  }
  void number(std::uint64_t n) {
    char digits[20];
    add(std::string_view(
        digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits)));
  }
  // n's last two decimal digits, a leading zero kept.
  void two_digits(std::uint64_t n) {
    const char digits[2] = {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
    add(std::string_view(digits, 2));
  }
};

}  // namespace datafile
