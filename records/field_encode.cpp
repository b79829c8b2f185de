// SPDX-License-Identifier: MIT
// A field's text back into a record's bytes (record_layout.h gives the rules).
#include <bit>
#include <cstring>
#include <limits>

#include "records/float_text.h"
#include "records/record_layout.h"
#include "records/utf8.h"

namespace records {
namespace {

// n's low `size` bytes (1 to 8), least significant first: one store of that width where the
// machine is little-endian, byte by byte otherwise.
template <typename Word>
void store(std::uint8_t* p, std::uint64_t n) noexcept {
  // The cast keeps the low bytes, which is also what cuts a negative number's 64-bit two's
  // complement down to the field's width.
  const auto word = static_cast<Word>(n);
  std::memcpy(p, &word, sizeof word);
}
void put_little_endian(std::uint8_t* p, std::uint64_t n, std::uint32_t size) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    switch (size) {
      case 1:
        return store<std::uint8_t>(p, n);
      case 2:
        return store<std::uint16_t>(p, n);
      case 4:
        return store<std::uint32_t>(p, n);
      case 8:
        return store<std::uint64_t>(p, n);
      default:
        break;
    }
  }
  // Byte k takes bits 8k to 8k + 7, so 0x1234 in two bytes is stored as 34 12.
  for (std::uint32_t k = 0; k < size; ++k) p[k] = static_cast<std::uint8_t>(n >> (8 * k));
}

// Decimal digits with an optional sign: the magnitude, exact unless it passes 2^64 - 1
// (overflow). Checked multiplication, not a bound for each digit: no division in the loop.
struct IntegerText {
  // Speaks of the form only: a well-formed number that is too large has both ok and overflow set,
  // so callers test ok first and overflow next.
  bool ok;
  bool negative;
  bool overflow;
  // Without the sign. After an overflow it holds a wrapped value and must not be used.
  std::uint64_t magnitude;
};
IntegerText read_integer(std::string_view text) noexcept {
  IntegerText r{false, false, false, 0};
  std::size_t pos = 0;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    r.negative = text[0] == '-';
    pos = 1;
  }
  // An empty text or a lone sign has no digits and is not a number.
  if (pos == text.size()) return r;
  // Up to 19 digits fit in 64 bits whatever they are: checked only from the 20th on.
  const bool short_text = text.size() - pos <= 19;
  for (; pos < text.size(); ++pos) {
    // The subtraction is unsigned, so characters below '0' wrap to huge values and the single test
    // digit > 9 refuses them too.
    const unsigned digit = static_cast<unsigned char>(text[pos]) - unsigned{'0'};
    if (digit > 9) return r;
    if (short_text) {
      r.magnitude = r.magnitude * 10 + digit;
      continue;
    }
    // The flag is only ever set, never cleared, and the loop runs on, so a bad character after an
    // overflow still makes the text no number. For 18446744073709551616 (2^64) the product ends in
    // 610 and still fits; adding the last 6 is what overflows. Leading zeros do no harm, however
    // many there are.
    r.overflow |= __builtin_mul_overflow(r.magnitude, 10u, &r.magnitude);
    r.overflow |= __builtin_add_overflow(r.magnitude, digit, &r.magnitude);
  }
  r.ok = true;
  return r;
}

EncodeStatus encode_signed(const Field& field, std::string_view text, std::uint8_t* p) noexcept {
  const std::uint64_t highest = (std::uint64_t{1} << (8 * field.size - 1)) - 1;  // 2^(bits-1) - 1
  const IntegerText n = read_integer(text);
  if (!n.ok) return EncodeStatus::not_a_number;
  // The negative side reaches one further: in one byte highest is 127, so "-128" passes and "128"
  // does not.
  if (n.overflow || n.magnitude > highest + (n.negative ? 1 : 0)) return EncodeStatus::out_of_range;
  // Negation modulo 2^64 gives the two's complement: for 128 it is 0xFFFFFFFFFFFFFF80, whose low
  // byte 0x80 is -128 in an int8.
  put_little_endian(p, n.negative ? 0 - n.magnitude : n.magnitude, field.size);
  return EncodeStatus::ok;
}

EncodeStatus encode_unsigned(const Field& field, std::string_view text, std::uint8_t* p) noexcept {
  // Eight bytes are a case of their own because a shift by 64 bits is undefined. For two bytes the
  // other branch gives 65535.
  const std::uint64_t highest = field.size == 8 ? std::numeric_limits<std::uint64_t>::max()
                                                : (std::uint64_t{1} << (8 * field.size)) - 1;
  const IntegerText n = read_integer(text);
  if (!n.ok) return EncodeStatus::not_a_number;
  // "-0" is zero; any other negative number is out of range.
  if (n.overflow || n.magnitude > highest || (n.negative && n.magnitude != 0)) return EncodeStatus::out_of_range;
  put_little_endian(p, n.magnitude, field.size);
  return EncodeStatus::ok;
}

// Both modes only fill value; the record is written at the very end, so a text that fails leaves
// it unchanged.
EncodeStatus encode_real48(std::string_view text, Real48Parse mode, std::uint8_t* p) noexcept {
  real48::Real48 value{};
  if (mode == Real48Parse::legacy) {
    real48::ParsedReal parsed;
    const real48::ParseStatus status =
        real48::parse_real(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), parsed);
    // The parser may succeed on just the front of a text, so an ok status alone is not enough:
    // nothing may be left over.
    if (status == real48::ParseStatus::ok && parsed.unconsumed == 0) {
      value = parsed.value;
    } else {
      // Only a whole text is a number: one that stops early is no number, as for the packer.
      return parsed.unconsumed == 0 && status == real48::ParseStatus::out_of_range
                 ? EncodeStatus::out_of_range
                 : EncodeStatus::not_a_number;
    }
  } else {
    double d;
    const EncodeStatus status = parse_double_or_zero(text, d);
    if (status != EncodeStatus::ok) return status;
    // The text goes to a double first and from there to a Real48; an empty optional means that the
    // double has no Real48 to stand for it.
    const std::optional<real48::Real48> r = real48::real_from_double(d);
    if (!r) return EncodeStatus::out_of_range;
    value = *r;
  }
  std::memcpy(p, value.bytes, 6);
  return EncodeStatus::ok;
}

// The value 0 to 15, or -1 for any other character, a space included.
int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

EncodeStatus encode_hex(const Field& field, std::string_view text, std::uint8_t* p) noexcept {
  // Read into the record only once the whole text is known good: two passes.
  for (int pass = 0; pass < 2; ++pass) {
    // Both start again at zero in each pass, so the second pass walks the same pairs as the first
    // and cannot fail where that one succeeded.
    std::uint32_t count = 0;
    std::size_t pos = 0;
    while (true) {
      while (pos < text.size() && text[pos] == ' ') ++pos;
      if (pos == text.size()) break;
      // Refuses a pair beyond the field's size, and a single digit left at the end, before
      // text[pos + 1] is read.
      if (count == field.size || pos + 1 >= text.size()) return EncodeStatus::bad_bytes;
      const int high = hex_value(text[pos]), low = hex_value(text[pos + 1]);
      // Spaces are skipped only between pairs: "0AFF" and "0A FF" are the same bytes, while "0 A"
      // fails as the space is taken for the low digit.
      if (high < 0 || low < 0) return EncodeStatus::bad_bytes;
      if (pass == 1) p[count] = static_cast<std::uint8_t>(high << 4 | low);
      ++count;
      pos += 2;
    }
    // Too few pairs fail as well; nothing is padded.
    if (count != field.size) return EncodeStatus::bad_bytes;
  }
  return EncodeStatus::ok;
}

// Whether every byte is below 0x80: eight bytes a step.
bool is_ascii(const std::uint8_t* text, std::size_t n) noexcept {
  std::uint64_t high = 0;
  std::size_t k = 0;
  // The words are only ORed together and tested once at the end. The order of their bytes does not
  // matter, since the mask looks at the top bit of each.
  for (; k + 8 <= n; k += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + k, 8);
    high |= word;
  }
  // The last bytes, fewer than eight, all fall into the lowest byte of high, which the same mask
  // covers.
  for (; k < n; ++k) high |= text[k];
  return (high & 0x8080808080808080ull) == 0;
}

}  // namespace

// Returns the number of bytes written. With too_long it is the number the text would have needed,
// and out is not touched.
EncodedText encode_text(Encoding encoding, std::string_view utf8, std::uint8_t* out,
                        std::size_t room) noexcept {
  const auto* text = reinterpret_cast<const std::uint8_t*>(utf8.data());
  // ASCII is the same bytes in every built-in encoding: one look at the text, then a copy.
  if (is_ascii(text, utf8.size())) {
    if (utf8.size() > room) return {EncodeStatus::too_long, utf8.size()};
    // An empty view may hold a null pointer, which memcpy does not accept even for zero bytes.
    if (!utf8.empty()) std::memcpy(out, text, utf8.size());
    return {EncodeStatus::ok, utf8.size()};
  }
  // Checked and counted in full first, so that nothing is written for a text that fails.
  std::size_t length = 0;
  for (std::size_t k = 0; k < utf8.size();) {
    const Utf8Step step = next_utf8(text + k, utf8.size() - k);
    if (!step.ok) return {EncodeStatus::bad_utf8, 0};
    if (encoding != Encoding::utf8 && !unicode_to_byte(encoding, step.code))
      return {EncodeStatus::no_character, 0};
    // UTF-8 output keeps each character's own bytes, the other encodings use one byte per
    // character. For é (C3 A9) that adds 2 or 1.
    length += encoding == Encoding::utf8 ? step.length : 1;
    k += step.length;
  }
  if (length > room) return {EncodeStatus::too_long, length};
  if (encoding == Encoding::utf8) {
    if (length != 0) std::memcpy(out, text, length);
    return {EncodeStatus::ok, length};
  }
  std::size_t n = 0;
  for (std::size_t k = 0; k < utf8.size();) {
    const Utf8Step step = next_utf8(text + k, utf8.size() - k);
    // The optional is read without a test because the first loop has already found a byte for each
    // of these characters. The two loops must keep walking the text alike.
    out[n++] = *unicode_to_byte(encoding, step.code);
    k += step.length;
  }
  return {EncodeStatus::ok, length};
}

namespace {

// Any type other than float32 and float64 is handled as float80, so the caller must pass only
// these three.
EncodeStatus encode_float(FieldType type, std::string_view text, std::uint8_t* p) noexcept {
  if (type == FieldType::float32) {
    std::uint32_t bits;
    const EncodeStatus status = parse_float32(text, bits);
    if (status == EncodeStatus::ok) put_little_endian(p, bits, 4);
    return status;
  }
  if (type == FieldType::float64) {
    std::uint64_t bits;
    const EncodeStatus status = parse_float64(text, bits);
    if (status == EncodeStatus::ok) put_little_endian(p, bits, 8);
    return status;
  }
  Extended x;
  const EncodeStatus status = parse_float80(text, x);
  if (status == EncodeStatus::ok) {
    put_little_endian(p, x.significand, 8);
    // Puts the sign back at bit 15 above the exponent, the reverse of read_float80: -1 has the
    // exponent 0x3FFF and is stored as 0xBFFF.
    put_little_endian(p + 8, static_cast<std::uint64_t>(x.exponent | (x.negative ? 0x8000 : 0)), 2);
  }
  return status;
}

EncodeStatus encode_character(std::string_view text, Encoding encoding, std::uint8_t* p) noexcept {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // The first character must span the whole text: "ab" fails, as its first step covers 1 byte of
  // 2.
  if (text.empty() || next_utf8(bytes, text.size()).length != text.size()) return EncodeStatus::not_one_character;
  // Encoded into a local byte first; the record gets it only after both failure tests.
  std::uint8_t byte;
  const EncodedText encoded = encode_text(encoding, text, &byte, 1);
  // One character that takes more than one byte of UTF-8: the encoding has no byte for it.
  if (encoded.status == EncodeStatus::too_long) return EncodeStatus::no_character;
  if (encoded.status != EncodeStatus::ok) return encoded.status;
  p[0] = byte;
  return EncodeStatus::ok;
}

// string (a length byte first) and chars: the text, zeros after it to fill the room.
EncodeStatus encode_room_text(const Field& field, std::string_view text, Encoding encoding,
                              std::uint8_t* p) noexcept {
  // The length byte lies in front of the room and is not part of it, so a string's text starts one
  // byte later.
  const std::uint32_t start = field.type == FieldType::string ? 1 : 0;
  const EncodedText encoded = encode_text(encoding, text, p + start, field.room);
  if (encoded.status != EncodeStatus::ok) return encoded.status;
  // Clears what an earlier, longer text may have left behind. For chars these zeros are also what
  // marks the end, as read_bytes strips them.
  std::memset(p + start + encoded.length, 0, field.room - encoded.length);
  if (start == 1) p[0] = static_cast<std::uint8_t>(encoded.length);
  return EncodeStatus::ok;
}

}  // namespace

// The field must lie wholly inside the record, as only the offset is applied here. On any failure
// the record keeps its old bytes: each branch writes only after its text has passed in full.
EncodeStatus encode_field(const Field& field, std::string_view text, Encoding encoding,
                          Real48Parse real48_parse, std::uint8_t* record) noexcept {
  std::uint8_t* const p = record + field.offset;
  switch (field.type) {
    case FieldType::int8:
    case FieldType::int16:
    case FieldType::int32:
    case FieldType::int64:
      return encode_signed(field, text, p);
    case FieldType::uint8:
    case FieldType::uint16:
    case FieldType::uint32:
    case FieldType::uint64:
      return encode_unsigned(field, text, p);
    case FieldType::float32:
    case FieldType::float64:
    case FieldType::float80:
      return encode_float(field.type, text, p);
    case FieldType::real48:
      return encode_real48(text, real48_parse, p);
    case FieldType::boolean:
      // Exactly the two words that format_field writes, in lower case. The number it shows for a
      // damaged byte is not accepted back.
      if (text != "true" && text != "false") return EncodeStatus::not_a_bool;
      p[0] = text == "true" ? 1 : 0;
      return EncodeStatus::ok;
    case FieldType::character:
      return encode_character(text, encoding, p);
    case FieldType::string:
    case FieldType::chars:
      return encode_room_text(field, text, encoding, p);
    case FieldType::bytes:
      return encode_hex(field, text, p);
    case FieldType::skip:
      // The text is ignored, and the gap gets zeros so that its bytes do not depend on what the
      // buffer held before.
      std::memset(p, 0, field.size);
      return EncodeStatus::ok;
  }
  // Only a type outside the enum gets here; nothing has been written then.
  return EncodeStatus::not_a_number;
}

std::string_view status_text(EncodeStatus status) noexcept {
  switch (status) {
    case EncodeStatus::ok:
      return "ok";
    case EncodeStatus::not_a_number:
      return "not a number";
    case EncodeStatus::out_of_range:
      return "out of range";
    case EncodeStatus::not_a_bool:
      return "neither true nor false";
    case EncodeStatus::not_one_character:
      return "not one character";
    case EncodeStatus::too_long:
      return "longer than the field's room";
    case EncodeStatus::no_character:
      return "a character the encoding does not have";
    case EncodeStatus::bad_utf8:
      return "not UTF-8";
    case EncodeStatus::bad_bytes:
      return "not the field's count of hex byte pairs";
  }
  return {};
}

}  // namespace records
