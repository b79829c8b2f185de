// SPDX-License-Identifier: MIT
// A project outside this one, using the installed number library through its CMake package
// or its pkg-config file, built as C++17.
#include <real48/real48.h>

#include <cstdio>

int main() {
  const char text[] = "123.456";
  const auto parsed = real48::parse_real(reinterpret_cast<const std::uint8_t*>(text), sizeof text - 1);
  if (!parsed || parsed->unconsumed != 0) {
    return 1;
  }
  const real48::RealText shown = real48::format_real(parsed->value, real48::real_form(17, -1));
  std::printf("%.*s|", static_cast<int>(shown.length), shown.chars);
  for (const std::uint8_t byte : parsed->value.bytes) {
    std::printf(" %02X", byte);
  }
  std::printf("\n");
  return 0;
}
