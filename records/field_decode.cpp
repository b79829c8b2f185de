// SPDX-License-Identifier: MIT
// A field's value out of a record's bytes, and its text as the dump shows it.
#include <bit>
#include <charconv>
#include <cstring>

#include "records/float_text.h"
#include "records/record_layout.h"

namespace records {
namespace {

// The field's bytes as a little-endian unsigned number (1 to 8 bytes): the integer types'
// widths by one load where the machine is little-endian, byte by byte otherwise.
template <typename Word>
std::uint64_t load(const std::uint8_t* p) noexcept {
  Word n;
  // A field may start at any offset, so the bytes are copied instead of read through a Word
  // pointer, which would need alignment.
  std::memcpy(&n, p, sizeof n);
  return n;
}
std::uint64_t little_endian(const std::uint8_t* p, std::uint32_t size) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    // Widths without an integer type of their own, such as 3 or 6, leave the switch and take the
    // loop below.
    switch (size) {
      case 1:
        return p[0];
      case 2:
        return load<std::uint16_t>(p);
      case 4:
        return load<std::uint32_t>(p);
      case 8:
        return load<std::uint64_t>(p);
      default:
        break;
    }
  }
  std::uint64_t n = 0;
  // Starts at the last byte, the most significant one: for 34 12 n becomes 0x12 and then 0x1234.
  for (std::uint32_t k = size; k-- > 0;) n = n << 8 | p[k];
  return n;
}

constexpr char hex_digits[] = "0123456789ABCDEF";

}  // namespace

// The field's size must be 1 to 8: a size of 0 would make the shift 64 bits, which is undefined.
std::int64_t read_signed(const Field& field, const std::uint8_t* record) noexcept {
  const std::uint64_t n = little_endian(record + field.offset, field.size);
  // Sign-extend from the field's width without a shift past 63 bits.
  const unsigned unused = 64 - 8 * field.size;
  // The left shift is done unsigned and puts the field's sign bit at bit 63; the signed right
  // shift then copies it downwards. One byte 0xFE is shifted by 56 both ways and comes out as -2.
  return static_cast<std::int64_t>(n << unused) >> unused;
}

std::uint64_t read_unsigned(const Field& field, const std::uint8_t* record) noexcept {
  return little_endian(record + field.offset, field.size);
}

float read_float32(const Field& field, const std::uint8_t* record) noexcept {
  // The width is fixed at 4 here, whatever field.size says, and the bits are then copied unchanged
  // into the float, so NaN payloads and the sign of zero are not touched by any arithmetic.
  const auto bits = static_cast<std::uint32_t>(little_endian(record + field.offset, 4));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

double read_float64(const Field& field, const std::uint8_t* record) noexcept {
  const std::uint64_t bits = little_endian(record + field.offset, 8);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

Extended read_float80(const Field& field, const std::uint8_t* record) noexcept {
  const std::uint8_t* p = record + field.offset;
  // The ten bytes are the 64-bit significand first, then a 16-bit word with the sign in bit 15 and
  // the biased exponent in the 15 bits below it.
  const auto top = static_cast<std::uint16_t>(little_endian(p + 8, 2));
  return {(top & 0x8000) != 0, static_cast<std::uint16_t>(top & 0x7FFF), little_endian(p, 8)};
}

// Unlike float and double, this format stores the integer bit of the significand, so bit patterns
// exist in which it disagrees with the exponent. The two extreme exponents are sorted out first;
// for those in between the integer bit alone decides.
ExtendedClass extended_class(Extended x) noexcept {
  constexpr std::uint64_t integer_bit = std::uint64_t{1} << 63;
  const bool integer = (x.significand & integer_bit) != 0;
  if (x.exponent == 0) {
    if (x.significand == 0) return ExtendedClass::zero;
    return integer ? ExtendedClass::pseudo_denormal : ExtendedClass::denormal;
  }
  if (x.exponent == 0x7FFF) {
    if (!integer) return ExtendedClass::pseudo_nan;
    // With the top exponent, infinity is the integer bit and nothing else; one more bit set makes
    // it a NaN.
    return x.significand == integer_bit ? ExtendedClass::infinity : ExtendedClass::nan;
  }
  return integer ? ExtendedClass::normal : ExtendedClass::unnormal;
}

real48::Real48 read_real48(const Field& field, const std::uint8_t* record) noexcept {
  real48::Real48 x;
  // A Real48 is kept as its six bytes in record order, so no byte swap is needed on any machine.
  std::memcpy(x.bytes, record + field.offset, 6);
  return x;
}

BoolValue read_bool(const Field& field, const std::uint8_t* record) noexcept {
  const std::uint8_t byte = record[field.offset];
  // Any byte but 0 counts as true, yet one above 1 is also marked damaged. The raw byte goes along
  // so that format_field can show it.
  return {byte != 0, byte > 1, byte};
}

FieldBytes read_bytes(const Field& field, const std::uint8_t* record) noexcept {
  const std::uint8_t* p = record + field.offset;
  switch (field.type) {
    case FieldType::string: {
      const std::uint8_t length = p[0];
      // The length byte comes from the record and may claim more than the field holds. It is then
      // cut to the room, so a reader stays inside the field, and the third member tells the caller
      // of the cut.
      if (length > field.room) return {p + 1, field.room, true};
      return {p + 1, length, false};
    }
    case FieldType::chars: {
      // Only zeros at the end are padding; a zero with other bytes after it stays in the text. A
      // field of nothing but zeros gives length 0.
      std::uint32_t length = field.room;
      while (length > 0 && p[length - 1] == 0) --length;
      return {p, length, false};
    }
    default:
      return {p, field.size, false};
  }
}

std::size_t field_text_room(const Field& field) noexcept {
  switch (field.type) {
    case FieldType::character:
    case FieldType::string:
    case FieldType::chars:
      return 3 * std::size_t{field.room};  // U+FFFF at most, or U+FFFD, per byte
    case FieldType::bytes:
      return 3 * std::size_t{field.room};  // "XX " a byte
    case FieldType::skip:
      return 0;
    default:
      return float_text_room;  // numbers: the longest float text is longer than any other
  }
}

// A single buffer of this size serves format_field for every field of the layout. With no fields
// the room is 0.
std::size_t field_text_room(const Layout& layout) noexcept {
  std::size_t room = 0;
  for (const Field& field : layout.fields) room = std::max(room, field_text_room(field));
  return room;
}

FieldText format_field(const Field& field, const std::uint8_t* record, Encoding encoding, char* out,
                       std::size_t size) noexcept {
  // The one check of the buffer: the cases below write without testing again, so field_text_room
  // must stay an upper bound for each type. A smaller buffer is refused even if this particular
  // value would have fitted.
  if (size < field_text_room(field)) return {0, FieldStatus::no_room};
  char* const last = out + size;
  switch (field.type) {
    case FieldType::int8:
    case FieldType::int16:
    case FieldType::int32:
    case FieldType::int64:
      // The length is the distance from out to the end to_chars returns; no terminating zero is
      // written.
      return {static_cast<std::size_t>(std::to_chars(out, last, read_signed(field, record)).ptr - out),
              FieldStatus::ok};
    case FieldType::uint8:
    case FieldType::uint16:
    case FieldType::uint32:
    case FieldType::uint64:
      return {static_cast<std::size_t>(std::to_chars(out, last, read_unsigned(field, record)).ptr - out),
              FieldStatus::ok};
    case FieldType::float32:
      return {static_cast<std::size_t>(put_float32(out, read_float32(field, record)) - out), FieldStatus::ok};
    case FieldType::float64:
      return {static_cast<std::size_t>(put_float64(out, read_float64(field, record)) - out), FieldStatus::ok};
    case FieldType::float80:
      return {static_cast<std::size_t>(put_float80(out, read_float80(field, record)) - out), FieldStatus::ok};
    case FieldType::real48:
      // Shown through double, so the text follows the float64 rules.
      return {static_cast<std::size_t>(put_float64(out, real48::real_to_double(read_real48(field, record))) -
                                       out),
              FieldStatus::ok};
    case FieldType::boolean: {
      const BoolValue b = read_bool(field, record);
      // A damaged bool is shown as its number instead of a word: byte 7 gives "7" with bad_bool.
      if (b.damaged)
        return {static_cast<std::size_t>(std::to_chars(out, last, b.byte).ptr - out), FieldStatus::bad_bool};
      const std::string_view word = b.value ? "true" : "false";
      std::memcpy(out, word.data(), word.size());
      return {word.size(), FieldStatus::ok};
    }
    case FieldType::character:
    case FieldType::string:
    case FieldType::chars: {
      const FieldBytes text = read_bytes(field, record);
      const DecodedText decoded = decode_text(encoding, text.data, text.length, out);
      // The text is delivered in either failure too. If a string is both cut and holds bad
      // characters, the cut is what gets reported.
      const FieldStatus status = text.damaged        ? FieldStatus::string_too_long
                                 : decoded.bad_bytes ? FieldStatus::bad_character
                                                     : FieldStatus::ok;
      return {decoded.length, status};
    }
    case FieldType::bytes: {
      const std::uint8_t* p = record + field.offset;
      char* q = out;
      for (std::uint32_t k = 0; k < field.size; ++k) {
        // The space goes before each pair but the first, so n bytes take 3n - 1 characters: 0A FF
        // is five.
        if (k != 0) *q++ = ' ';
        *q++ = hex_digits[p[k] >> 4];
        *q++ = hex_digits[p[k] & 15];
      }
      return {static_cast<std::size_t>(q - out), FieldStatus::ok};
    }
    case FieldType::skip:
      break;
  }
  return {0, FieldStatus::ok};
}

std::string_view status_text(FieldStatus status) noexcept {
  switch (status) {
    case FieldStatus::ok:
      return "ok";
    case FieldStatus::bad_bool:
      return "bool byte is neither 0 nor 1";
    case FieldStatus::string_too_long:
      return "length byte is larger than the string's room";
    case FieldStatus::bad_character:
      return "a byte has no character in the encoding";
    case FieldStatus::no_room:
      return "no room for the field's text";
  }
  // Reached only by a value outside the enum, which gets an empty text.
  return {};
}

}  // namespace records
