// SPDX-License-Identifier: MIT
// The float fields' text: the non-numbers spelled by their bits, the numbers by std::to_chars.
#include <charconv>
#include <cfloat>
#include <cstring>

#include "records/float_text.h"

namespace records {
namespace {

char* put_hex(char* p, std::uint64_t n) noexcept {
  *p++ = '0';
  *p++ = 'x';
  return std::to_chars(p, p + 16, n, 16).ptr;
}

char* put_word(char* p, std::string_view word) noexcept {
  std::memcpy(p, word.data(), word.size());
  return p + word.size();
}

// "nan" or "-nan", and "(0x...)" unless the fraction is the default quiet one.
char* put_nan(char* p, bool negative, std::uint64_t fraction, std::uint64_t quiet) noexcept {
  p = put_word(p, negative ? "-nan" : "nan");
  if (fraction == quiet) return p;
  *p++ = '(';
  p = put_hex(p, fraction);
  *p++ = ')';
  return p;
}

}  // namespace

char* put_float32_nan(char* p, std::uint32_t bits) noexcept {
  return put_nan(p, bits >> 31, bits & 0x7FFFFF, 0x400000);
}

char* put_float64_nan(char* p, std::uint64_t bits) noexcept {
  return put_nan(p, bits >> 63, bits & 0xFFFFFFFFFFFFF, 0x8000000000000);
}

char* put_float80_special(char* p, Extended x) noexcept {
  switch (extended_class(x)) {
    case ExtendedClass::infinity:
      return put_word(p, x.negative ? "-inf" : "inf");
    case ExtendedClass::nan:
    case ExtendedClass::pseudo_nan:
      return put_nan(p, x.negative, x.significand, 0xC000000000000000);
    case ExtendedClass::unnormal:
      if (x.negative) *p++ = '-';
      p = put_hex(put_word(p, "unnormal("), x.exponent);
      *p++ = ',';
      p = put_hex(p, x.significand);
      *p++ = ')';
      return p;
    case ExtendedClass::pseudo_denormal:
      if (x.negative) *p++ = '-';
      p = put_hex(put_word(p, "pseudo-denormal("), x.significand);
      *p++ = ')';
      return p;
    default:
      return nullptr;
  }
}

#ifndef RECORDS_PORTABLE_FLOAT_TEXT

char* put_float32(char* p, float value) noexcept {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  if ((bits & 0x7F800000) == 0x7F800000 && (bits & 0x7FFFFF) != 0) return put_float32_nan(p, bits);
  return std::to_chars(p, p + float_text_room, value).ptr;
}

char* put_float64(char* p, double value) noexcept {
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  if ((bits & 0x7FF0000000000000) == 0x7FF0000000000000 && (bits & 0xFFFFFFFFFFFFF) != 0)
    return put_float64_nan(p, bits);
  return std::to_chars(p, p + float_text_room, value).ptr;
}

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
// long double is the 10-byte extended format itself (x86): its shortest text is the one.
char* put_float80(char* p, Extended x) noexcept {
  if (char* special = put_float80_special(p, x)) return special;
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &x.significand, 8);
  const auto top = static_cast<std::uint16_t>(x.exponent | (x.negative ? 0x8000 : 0));
  std::memcpy(bytes + 8, &top, 2);
  long double value;
  std::memcpy(&value, bytes, sizeof value);
  return std::to_chars(p, p + float_text_room, value).ptr;
}
#else
#error "float80 text needs long double to be the 10-byte extended format; define RECORDS_PORTABLE_FLOAT_TEXT"
#endif

#endif  // RECORDS_PORTABLE_FLOAT_TEXT

}  // namespace records
