// SPDX-License-Identifier: MIT
// A float80 field's parts to the x87 long double holding the same bits, and back, for the tests
// and benchmarks that hold the records library's float80 text against the C++ library's on
// machines whose long double is that format.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "records/record_layout.h"

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
namespace test_support {

inline long double as_long_double(records::Extended x) {
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &x.significand, 8);
  const auto top = static_cast<std::uint16_t>(x.exponent | (x.negative ? 0x8000 : 0));
  std::memcpy(bytes + 8, &top, 2);
  long double value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

inline records::Extended from_long_double(long double value) {
  unsigned char bytes[sizeof value] = {};
  std::memcpy(bytes, &value, sizeof value);
  records::Extended x{};
  std::uint16_t top;
  std::memcpy(&x.significand, bytes, 8);
  std::memcpy(&top, bytes + 8, 2);
  x.negative = (top & 0x8000) != 0;
  x.exponent = static_cast<std::uint16_t>(top & 0x7FFF);
  return x;
}

}  // namespace test_support
#endif
