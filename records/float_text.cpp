// SPDX-License-Identifier: MIT
// The float fields' text: the non-numbers spelled by their bits, float32 and float64 read by
// std::from_chars and written by float80_shortest.cpp's 128-bit conversion, std::to_chars
// where it cannot prove the text; float80's numbers in float80_shortest.cpp.
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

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

// "0x" and 1 to 16 hex digits at text[pos]; moves pos past them.
bool take_hex(std::string_view text, std::size_t& pos, std::uint64_t& value) noexcept {
  if (text.substr(pos, 2) != "0x") return false;
  pos += 2;
  const std::size_t start = pos;
  value = 0;
  while (pos < text.size() && pos - start < 17) {
    const char c = text[pos];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) break;
    value = value << 4 | static_cast<std::uint64_t>(digit);
    ++pos;
  }
  return pos > start && pos - start <= 16;
}

enum class Special : std::uint8_t { none, infinity, nan, nan_payload, unnormal, pseudo_denormal, broken };

struct SpecialText {
  Special kind;
  bool negative;
  std::uint64_t first, second;  // payload; unnormal: exponent, significand
};

// The spellings with hex numbers in brackets, "nan(0x...)" and float80's own, from text[pos].
void read_bracketed(std::string_view text, std::size_t pos, SpecialText& r) noexcept {
  const std::string_view rest = text.substr(pos);
  auto call = [&](std::string_view word) {
    if (rest.substr(0, word.size()) != word) return false;
    pos += word.size();
    return true;
  };
  if (call("nan(")) {
    r.kind = take_hex(text, pos, r.first) && text.substr(pos) == ")" ? Special::nan_payload : Special::broken;
  } else if (call("unnormal(")) {
    const bool ok = take_hex(text, pos, r.first) && text.substr(pos, 1) == "," &&
                    take_hex(text, ++pos, r.second) && text.substr(pos) == ")";
    r.kind = ok ? Special::unnormal : Special::broken;
  } else if (call("pseudo-denormal(")) {
    r.kind =
        take_hex(text, pos, r.first) && text.substr(pos) == ")" ? Special::pseudo_denormal : Special::broken;
  }
}

SpecialText read_special(std::string_view text) noexcept {
  SpecialText r{Special::none, false, 0, 0};
  std::size_t pos = 0;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    r.negative = text[0] == '-';
    pos = 1;
  }
  const std::string_view rest = text.substr(pos);
  if (rest.empty() || (rest[0] >= '0' && rest[0] <= '9') || rest[0] == '.') return r;  // a number's start
  if (rest == "inf" || rest == "Infinity") return r.kind = Special::infinity, r;
  if (rest == "nan" || rest == "NaN") return r.kind = Special::nan, r;
  read_bracketed(text, pos, r);
  return r;
}

// The IEEE float of `fraction_bits` fraction bits: a special spelling to its bits.
template <typename Bits>
bool ieee_special(std::string_view text, int fraction_bits, Bits& bits, EncodeStatus& status) noexcept {
  const SpecialText s = read_special(text);
  const Bits fraction_mask = (Bits{1} << fraction_bits) - 1;
  const Bits exponent_all = ~fraction_mask & ~(Bits{1} << (8 * sizeof(Bits) - 1));
  const Bits sign = s.negative ? Bits{1} << (8 * sizeof(Bits) - 1) : 0;
  switch (s.kind) {
    case Special::none:
      return false;
    case Special::infinity:
      bits = sign | exponent_all;
      status = EncodeStatus::ok;
      return true;
    case Special::nan:
      bits = sign | exponent_all | Bits{1} << (fraction_bits - 1);
      status = EncodeStatus::ok;
      return true;
    case Special::nan_payload:
      // A fraction of 0 is infinity, one wider than the fraction no NaN of this width.
      status = s.first == 0 || s.first > fraction_mask ? EncodeStatus::out_of_range : EncodeStatus::ok;
      bits = sign | exponent_all | static_cast<Bits>(s.first & fraction_mask);
      return true;
    default:
      status = EncodeStatus::not_a_number;  // unnormal(...) and the like are float80's alone
      return true;
  }
}

}  // namespace

namespace {

// The digits and point of a decimal's significand, from text[pos]; pos moves past them.
// The digit of index i (counting every digit from 0) stands at 10^(integer_digits - 1 - i).
struct Significand {
  std::int64_t digits, integer_digits, first_nonzero;
  bool zero;
};

bool is_digit(char c) noexcept { return static_cast<unsigned>(c - '0') <= 9; }

// The run of digits from text[pos]; notes the first non-zero one, counted from the first digit
// of the significand (digits_before of them came before this run).
std::size_t read_digit_run(std::string_view text, std::size_t& pos, std::size_t digits_before,
                           Significand& s) noexcept {
  const std::size_t start = pos;
  for (; pos < text.size() && is_digit(text[pos]); ++pos) {
    if (s.zero && text[pos] != '0') {
      s.zero = false;
      s.first_nonzero = static_cast<std::int64_t>(digits_before + (pos - start));
    }
  }
  return pos - start;
}

Significand read_significand(std::string_view text, std::size_t& pos) noexcept {
  Significand s{0, 0, 0, true};
  const std::size_t integer_digits = read_digit_run(text, pos, 0, s);
  std::size_t digits = integer_digits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    digits += read_digit_run(text, pos, integer_digits, s);
  }
  s.digits = static_cast<std::int64_t>(digits);
  s.integer_digits = static_cast<std::int64_t>(integer_digits);
  return s;
}

// An optional "e" or "E", sign and digits at text[pos], held to +-1e9; false on an "e" without digits.
bool read_exponent(std::string_view text, std::size_t& pos, std::int64_t& exponent) noexcept {
  exponent = 0;
  if (pos >= text.size() || (text[pos] != 'e' && text[pos] != 'E')) return true;
  ++pos;
  bool negative_exponent = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative_exponent = text[pos++] == '-';
  const std::size_t start = pos;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
    exponent = std::min<std::int64_t>(exponent * 10 + (text[pos] - '0'), 1000000000);
  if (pos == start) return false;
  if (negative_exponent) exponent = -exponent;
  return true;
}

}  // namespace

DecimalSyntax check_decimal(std::string_view text) noexcept {
  DecimalSyntax r{false, false, true, 0, text};
  std::size_t pos = 0;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    r.negative = text[0] == '-';
    if (text[0] == '+') r.number = text.substr(1);
    pos = 1;
  }
  if (text.size() > float_text_limit) return r;
  const Significand s = read_significand(text, pos);
  r.zero = s.zero;
  if (s.digits == 0) return r;
  std::int64_t exponent = 0;
  if (!read_exponent(text, pos, exponent)) return r;
  if (pos != text.size()) return r;
  if (!r.zero) r.magnitude = s.integer_digits - 1 - s.first_nonzero + exponent;
  r.ok = true;
  return r;
}

bool parse_float32_special(std::string_view text, std::uint32_t& bits, EncodeStatus& status) noexcept {
  return ieee_special(text, 23, bits, status);
}

bool parse_float64_special(std::string_view text, std::uint64_t& bits, EncodeStatus& status) noexcept {
  return ieee_special(text, 52, bits, status);
}

bool parse_float80_special(std::string_view text, Extended& x, EncodeStatus& status) noexcept {
  constexpr std::uint64_t integer_bit = std::uint64_t{1} << 63;
  const SpecialText s = read_special(text);
  x.negative = s.negative;
  status = EncodeStatus::ok;
  switch (s.kind) {
    case Special::none:
      return false;
    case Special::infinity:
      x.exponent = 0x7FFF;
      x.significand = integer_bit;
      return true;
    case Special::nan:
      x.exponent = 0x7FFF;
      x.significand = 0xC000000000000000;
      return true;
    case Special::nan_payload:
      x.exponent = 0x7FFF;
      x.significand = s.first;
      return true;
    case Special::unnormal:
      // Only what an unnormal is: an exponent of a normal number and no integer bit.
      if (s.first == 0 || s.first >= 0x7FFF || (s.second & integer_bit)) status = EncodeStatus::out_of_range;
      x.exponent = static_cast<std::uint16_t>(s.first);
      x.significand = s.second;
      return true;
    case Special::pseudo_denormal:
      if (!(s.first & integer_bit)) status = EncodeStatus::out_of_range;
      x.exponent = 0;
      x.significand = s.first;
      return true;
    case Special::broken:
      status = EncodeStatus::not_a_number;
      return true;
  }
  return false;
}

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

#if defined(RECORDS_PORTABLE_FLOAT_TEXT) || !(LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384)
namespace {
// float80 from text without a long double of that format: the fast path, then the exact reader.
EncodeStatus read_float80_by_integers(std::string_view text, Extended& x) noexcept {
  EncodeStatus status;
  if (parse_float80_special(text, x, status)) return status;
  if (fast_parse_float80(text, x)) return EncodeStatus::ok;
  return portable_parse_float80(text, x);
}
}  // namespace
#endif

#ifndef RECORDS_PORTABLE_FLOAT_TEXT

char* put_float32(char* p, float value) noexcept {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  if ((bits & 0x7F800000) == 0x7F800000 && (bits & 0x7FFFFF) != 0) return put_float32_nan(p, bits);
  if (char* fast = fast_put_float32(p, value)) return fast;
  return std::to_chars(p, p + float_text_room, value).ptr;
}

char* put_float64(char* p, double value) noexcept {
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  if ((bits & 0x7FF0000000000000) == 0x7FF0000000000000 && (bits & 0xFFFFFFFFFFFFF) != 0)
    return put_float64_nan(p, bits);
  if (char* fast = fast_put_float64(p, value)) return fast;
  return std::to_chars(p, p + float_text_room, value).ptr;
}

namespace {

// A text that starts as a decimal number starts (a digit or a point, after at most a minus)
// and that std::from_chars takes whole and in range is one that check_decimal takes too: from
// such a start from_chars reads the same grammar (no "inf" or "nan", no hex in the general
// format), and check_decimal would pass it the same text. The check is then left out; every
// other text, and every result but a clean one, goes through it as before.
bool starts_as_decimal(std::string_view text) noexcept {
  const std::size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
  return text.size() > first && text.size() <= float_text_limit &&
         (is_digit(text[first]) || text[first] == '.');
}

template <typename Float, typename Bits>
EncodeStatus from_chars_bits(std::string_view text, Bits& bits) noexcept {
  if (starts_as_decimal(text)) {
    Float value;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error == std::errc() && stop == end) {
      std::memcpy(&bits, &value, sizeof bits);
      return EncodeStatus::ok;
    }
  }
  const DecimalSyntax d = check_decimal(text);
  if (!d.ok) return EncodeStatus::not_a_number;
  Float value;
  const char* const end = d.number.data() + d.number.size();
  const auto [stop, error] = std::from_chars(d.number.data(), end, value);
  if (error == std::errc::result_out_of_range) return EncodeStatus::out_of_range;
  if (error != std::errc() || stop != end) return EncodeStatus::not_a_number;
  std::memcpy(&bits, &value, sizeof bits);
  return EncodeStatus::ok;
}

}  // namespace

EncodeStatus parse_float32(std::string_view text, std::uint32_t& bits) noexcept {
  EncodeStatus status;
  if (parse_float32_special(text, bits, status)) return status;
  return from_chars_bits<float>(text, bits);
}

EncodeStatus parse_float64(std::string_view text, std::uint64_t& bits) noexcept {
  EncodeStatus status;
  if (parse_float64_special(text, bits, status)) return status;
  return from_chars_bits<double>(text, bits);
}

EncodeStatus parse_double_or_zero(std::string_view text, double& value) noexcept {
  std::uint64_t bits;
  const EncodeStatus status = from_chars_bits<double>(text, bits);
  if (status == EncodeStatus::out_of_range && check_decimal(text).magnitude < 0) {
    value = 0.0;
    return EncodeStatus::ok;
  }
  if (status == EncodeStatus::ok) std::memcpy(&value, &bits, 8);
  return status;
}

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
// long double is the 10-byte extended format itself (x86): strtold reads what the fast path
// cannot prove.
EncodeStatus parse_float80(std::string_view text, Extended& x) noexcept {
  EncodeStatus status;
  if (parse_float80_special(text, x, status)) return status;
  if (fast_parse_float80(text, x)) return EncodeStatus::ok;
  const DecimalSyntax d = check_decimal(text);
  if (!d.ok) return EncodeStatus::not_a_number;
  // strtold in the "C" locale, whatever locale the program chose: it rounds correctly, and
  // unlike std::from_chars (long double) it gives the subnormals.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char buffer[float_text_limit + 1];
  std::memcpy(buffer, d.number.data(), d.number.size());
  buffer[d.number.size()] = '\0';
  char* end = nullptr;
  errno = 0;
  const long double value = c_locale ? strtold_l(buffer, &end, c_locale) : std::strtold(buffer, &end);
  if (end != buffer + d.number.size()) return EncodeStatus::not_a_number;
  if (errno == ERANGE && (value == 0 || value - value != 0))
    return EncodeStatus::out_of_range;  // zero or infinity
  unsigned char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  std::uint16_t top;
  std::memcpy(&x.significand, bytes, 8);
  std::memcpy(&top, bytes + 8, 2);
  x.negative = (top & 0x8000) != 0;
  x.exponent = static_cast<std::uint16_t>(top & 0x7FFF);
  return EncodeStatus::ok;
}
#else
// long double is another format (binary128, or double): the integer conversions.
EncodeStatus parse_float80(std::string_view text, Extended& x) noexcept { return read_float80_by_integers(text, x); }
#endif

#else  // RECORDS_PORTABLE_FLOAT_TEXT

char* put_float32(char* p, float value) noexcept { return portable_put_float32(p, value); }
char* put_float64(char* p, double value) noexcept { return portable_put_float64(p, value); }
EncodeStatus parse_float32(std::string_view text, std::uint32_t& bits) noexcept {
  return portable_parse_float32(text, bits);
}
EncodeStatus parse_float64(std::string_view text, std::uint64_t& bits) noexcept {
  return portable_parse_float64(text, bits);
}
EncodeStatus parse_float80(std::string_view text, Extended& x) noexcept { return read_float80_by_integers(text, x); }
EncodeStatus parse_double_or_zero(std::string_view text, double& value) noexcept {
  return portable_parse_double_or_zero(text, value);
}

#endif  // RECORDS_PORTABLE_FLOAT_TEXT

}  // namespace records
