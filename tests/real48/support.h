// SPDX-License-Identifier: MIT
#pragma once
// Writing Real48 values as their six bytes in file order, "81 00 00 00 00 00".

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "real48/real48.h"
#include "tests/support/support.h"

namespace real48 {

// Fewer than six bytes leave the rest zero and bytes past the sixth are dropped, so a literal of
// the wrong length still gives a value.
inline Real48 from_hex(std::string_view hex) {
  const std::string bytes = test_support::bytes_from_hex(hex);
  Real48 x{};
  for (std::size_t i = 0; i < 6 && i < bytes.size(); ++i) x.bytes[i] = static_cast<std::uint8_t>(bytes[i]);
  return x;
}

inline std::string to_hex(Real48 x) {
  return test_support::hex_text(std::string_view(reinterpret_cast<const char*>(x.bytes), 6));
}

inline std::string to_hex(const std::optional<Real48>& x) { return x ? to_hex(*x) : "failure"; }

// Compares the stored bytes, not the numbers: two patterns with exponent byte 0 and different
// other bytes are unequal, though both stand for zero.
inline bool operator==(Real48 a, Real48 b) {
  for (int i = 0; i < 6; ++i)
    if (a.bytes[i] != b.bytes[i]) return false;
  return true;
}

inline void PrintTo(Real48 x, std::ostream* os) { *os << to_hex(x); }

inline std::string text_of(const RealText& t) { return std::string(t.chars, t.length); }

}  // namespace real48
