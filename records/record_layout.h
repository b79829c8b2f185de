// SPDX-License-Identifier: MIT
#pragma once
// Record layouts: a fixed-size record of a legacy data file described once, field by field,
// and each field read from the record's bytes or written into them.
//
//     records::LayoutResult parsed = records::parse_layout("name:string[20], qty:int16, price:real48");
//     if (!parsed.ok()) { print parsed.error.message; exit 64; }
//     const records::Layout& layout = parsed.layout;          // record_size 29
//     std::vector<char> text(records::field_text_room(layout)); // once, not per record
//     for (const records::Field& field : layout.fields) {
//       records::FieldText t = records::format_field(field, record, records::Encoding::cp437,
//                                                    text.data(), text.size());
//       ... text[0 .. t.length) is the field's UTF-8 text; t.status says whether it is damaged
//     }
//
// Parsing a layout allocates (the field table holds std::strings); reading and writing a
// field never allocates, never throws and does no I/O. The library depends on real48/ alone.
// Every build gives the same texts and the same bits: where the C++ library has no floating
// std::to_chars/std::from_chars (define RECORDS_PORTABLE_FLOAT_TEXT, as the WebAssembly build
// does) or long double is not the 10-byte format, exact integer conversions take their place.
// Those keep about 50 KB of per-thread scratch (thread_local) and take up to a millisecond for
// a float80 of extreme exponent.
//
// ---------------------------------------------------------------------------------------
// The layout syntax
//
//   layout   = item { separator item }
//   separator= "," | line end                  (an empty item is allowed: blank lines, a final ",")
//   item     = [ name ":" ] type [ "@" offset ]  (the name may be left out for skip[N] only)
//   name     = (letter | "_") { letter | digit | "_" }     ASCII letters; case counts
//   type     = "real48" | "int8" | "int16" | "int32" | "int64"
//            | "uint8" | "uint16" | "uint32" | "uint64"
//            | "float32" | "float64" | "float80" | "bool" | "char"
//            | ("string" | "chars" | "bytes" | "skip") "[" count "]"
//   offset, count = decimal digits
//
// "#" starts a comment that runs to the end of its line. Blanks and tabs may stand around a
// name, a type, ":", "@" and the separators, never inside a name, a type word or a number
// ("string [8]" and "string[ 8 ]" are syntax errors). Line ends are LF or CR LF. Type words are
// lower case.
//
// Field sizes in bytes: real48 6; intN and uintN N/8; float32 4, float64 8, float80 10; bool 1;
// char 1; string[N] 1 + N; chars[N], bytes[N] and skip[N] N.
// Counts: string[N] takes N from 1 to 255 (the length byte holds 255 at most); chars[N],
// bytes[N] and skip[N] take N from 1 to max_field_count (65535).
//
// A field without "@offset" starts where the field before it in the text ends (the first at
// 0); with it, at that offset, so fields may be written in any order. The record size is the
// layout's end (the largest offset + size of its fields) unless a record size is given, which
// must not be smaller. Offsets and record sizes are at most max_record_size (2^24).
//
// Every name is unique and none is "record", "offset" or "file" (the columns the dump puts
// before the fields). Fields may not overlap, skip fields included: every byte of the record
// belongs to at most one field, so that writing a record gives back its every byte. A layout
// needs at least one field that is not skip[N].
// ---------------------------------------------------------------------------------------

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "real48/real48.h"

namespace records {

enum class FieldType : std::uint8_t {
  real48,
  int8,
  int16,
  int32,
  int64,
  uint8,
  uint16,
  uint32,
  uint64,
  float32,
  float64,
  float80,
  boolean,    // "bool": one byte, 0 false, 1 true
  character,  // "char": one byte, a character of the encoding
  string,     // "string[N]": a length byte, then room for N bytes
  chars,      // "chars[N]": N bytes of text; trailing zero bytes are not part of it
  bytes,      // "bytes[N]": N bytes shown in hex
  skip,       // "skip[N]": padding, not shown
};

// The type's word as the syntax spells it: "real48", "bool", "string" ... (no "[N]").
std::string_view type_name(FieldType type) noexcept;

inline constexpr std::uint32_t max_string_room = 255;       // string[N]: the length byte's limit
inline constexpr std::uint32_t max_field_count = 65535;     // chars[N], bytes[N], skip[N]
inline constexpr std::uint32_t max_record_size = 1u << 24;  // 16 MiB: offsets and record sizes

struct Field {
  std::string name;  // empty only for a skip[N] written without one
  FieldType type;
  std::uint32_t offset;  // of its first byte in the record
  std::uint32_t size;    // bytes it takes in the record (string[N]: 1 + N)
  std::uint32_t room;    // N for string, chars, bytes and skip; size for the other types
};

// Every type but skip is shown: a column of the dump, a key of a JSON line.
constexpr bool is_shown(const Field& field) noexcept { return field.type != FieldType::skip; }

struct Layout {
  std::vector<Field> fields;      // in the order of the text, skip fields included
  std::uint32_t end = 0;          // the largest offset + size of the fields
  std::uint32_t record_size = 0;  // end, or the size given to parse_layout
};

enum class LayoutFault : std::uint8_t {
  none,
  syntax,            // a character where the syntax allows none, a missing ":" or type
  bad_name,          // a name that does not follow the rule for names
  unknown_type,      // a type word the syntax does not have
  bad_count,         // N of string[N], chars[N], bytes[N], skip[N] missing or out of range
  bad_offset,        // "@" without digits, or an offset above max_record_size
  duplicate_name,    // a name used twice
  reserved_name,     // "record", "offset" or "file"
  overlap,           // two fields share a byte
  past_record_size,  // a field ends past the record size that was given, or past max_record_size
  no_field,          // nothing to show: no field, or only skip fields
  bad_record_size,   // a record size given that is 0 or above max_record_size
};

struct LayoutError {
  LayoutFault fault = LayoutFault::none;
  std::uint32_t line = 0;  // 1-based line of the text where the fault is; 0 for a fault of the
                           // whole layout (no_field, bad_record_size)
  std::string field;       // the field's name as written (cut to 64 bytes); may be empty
  // One line naming the field and the fault, for a tool to print after its own name:
  //   field "qty": unknown type "int12"
  //   line 3: field "qty": unknown type "int12"       (a text of more than one line)
  //   field "b" (bytes 4 to 9) overlaps field "a" (bytes 0 to 5)
  // Bytes outside printable ASCII in a quoted piece of the text are written \xNN, so the
  // message is plain ASCII and no byte of a layout file can drive a terminal.
  std::string message;
};

struct LayoutResult {
  Layout layout;      // meaningful when ok()
  LayoutError error;  // meaningful when !ok()
  bool ok() const noexcept { return error.fault == LayoutFault::none; }
};

// Parses a layout text (the tools read "@FILE" themselves and hand over its content). With
// record_size 0 the record size is the layout's end; otherwise it is record_size, and a field
// ending past it is an error. Any bytes of any length are safe; the first fault found is the
// one reported.
LayoutResult parse_layout(std::string_view text, std::uint64_t record_size = 0);

// The shown fields' index in layout.fields, in order (the columns of the dump).
std::vector<std::size_t> shown_fields(const Layout& layout);

// ---------------------------------------------------------------------------------------
// Reading a field from a record: `record` points at the record's first byte and has
// layout.record_size bytes. Each reader takes a field of its own types (others: unspecified
// result, never undefined behaviour beyond reading the field's bytes).
// ---------------------------------------------------------------------------------------

// int8 to int64, little-endian two's complement: the exact value.
std::int64_t read_signed(const Field& field, const std::uint8_t* record) noexcept;
// uint8 to uint64, little-endian: the exact value.
std::uint64_t read_unsigned(const Field& field, const std::uint8_t* record) noexcept;
// float32 and float64: the IEEE value the little-endian bits hold, NaN payload and sign kept.
float read_float32(const Field& field, const std::uint8_t* record) noexcept;
double read_float64(const Field& field, const std::uint8_t* record) noexcept;

// float80, the 10-byte extended format unpacked: bytes 0 to 7 the 64-bit significand (its top
// bit the explicit integer bit), bytes 8 and 9 the 15-bit biased exponent (bias 16383) and
// the sign in bit 15. Every pattern unpacks; extended_class names what it is.
struct Extended {
  bool negative;
  std::uint16_t exponent;     // 0 to 32767
  std::uint64_t significand;  // bit 63 the integer bit
};
Extended read_float80(const Field& field, const std::uint8_t* record) noexcept;

// The classes of the 80-bit patterns (the exponent e, the integer bit i, the fraction f =
// the low 63 bits of the significand):
enum class ExtendedClass : std::uint8_t {
  zero,             // e = 0, significand 0
  denormal,         // e = 0, i = 0, f != 0: f * 2^(-16382 - 63)
  pseudo_denormal,  // e = 0, i = 1: read as the value the bits give, i * 2^-16382 + f * 2^-16445
  normal,           // 1 <= e <= 32766, i = 1
  unnormal,         // 1 <= e <= 32766, i = 0: no value (the x87 refuses it)
  infinity,         // e = 32767, significand 2^63
  nan,              // e = 32767, i = 1, f != 0 (quiet when bit 62 is set)
  pseudo_nan,       // e = 32767, i = 0: pseudo-infinity (f = 0) and pseudo-NaN (f != 0): no value
};
ExtendedClass extended_class(Extended x) noexcept;

// real48: the six bytes as they stand.
real48::Real48 read_real48(const Field& field, const std::uint8_t* record) noexcept;

// bool: value is byte != 0; damaged when the byte is neither 0 nor 1.
struct BoolValue {
  bool value;
  bool damaged;
  std::uint8_t byte;
};
BoolValue read_bool(const Field& field, const std::uint8_t* record) noexcept;

// char, string and chars: the text's bytes in the encoding, not decoded. char: its one byte
// (a zero byte too). string[N]: the bytes after the length byte, as many as it says; damaged
// when it says more than N, and then the N bytes of the room. chars[N]: the N bytes less the
// trailing zero bytes. bytes[N] and skip[N]: the N bytes.
struct FieldBytes {
  const std::uint8_t* data;
  std::uint32_t length;
  bool damaged;
};
FieldBytes read_bytes(const Field& field, const std::uint8_t* record) noexcept;

// ---------------------------------------------------------------------------------------
// Text encodings built in (others, through iconv, are the data tools' own): text in a record
// in one of these, as UTF-8 outside.
//   cp437   IBM PC code page 437 as iconv's CP437 maps it: 0x00 to 0x7F are ASCII (the control
//           characters stay control characters, 0x7F DEL), 0x80 to 0xFF the code page's
//           letters, box drawings and symbols (0x80 U+00C7 ... 0xFF U+00A0). Every byte maps.
//   latin1  ISO-8859-1: byte b is U+00b. Every byte maps.
//   utf8    UTF-8 as it stands: a byte sequence that is not well-formed UTF-8 (overlong,
//           surrogate, above U+10FFFF, cut short) has no character.
// ---------------------------------------------------------------------------------------

enum class Encoding : std::uint8_t { cp437, latin1, utf8 };

// The built-in encoding of a name, case and "-"/"_" ignored: "CP437", "IBM437", "437",
// "ISO-8859-1", "ISO8859-1", "LATIN1", "L1", "UTF-8", "UTF8"; nullopt for any other name.
std::optional<Encoding> builtin_encoding(std::string_view name) noexcept;

// The Unicode code point of a byte in cp437 or latin1.
char32_t byte_to_unicode(Encoding encoding, std::uint8_t byte) noexcept;
// The byte of a code point in cp437 or latin1; nullopt when the encoding has none.
std::optional<std::uint8_t> unicode_to_byte(Encoding encoding, char32_t code) noexcept;

struct DecodedText {
  std::size_t length;     // UTF-8 bytes written
  std::size_t bad_bytes;  // bytes that had no character (each written as U+FFFD); 0 for cp437, latin1
};
// Writes `length` bytes of text in the encoding as UTF-8 into out; in utf8, each longest run of
// bytes that starts a character but cannot finish one (or a byte that starts none) becomes one
// U+FFFD, as Python's "replace" does, and counts in bad_bytes. out needs
// utf8_room(encoding, length) bytes: 3 per byte for cp437 and utf8 (U+FFFD), 2 for latin1.
DecodedText decode_text(Encoding encoding, const std::uint8_t* text, std::size_t length, char* out) noexcept;
std::size_t utf8_room(Encoding encoding, std::size_t length) noexcept;

// ---------------------------------------------------------------------------------------
// A field as text, as the dump shows it (UTF-8, not quoted or escaped: the line shapes do that):
//   intN, uintN  decimal: "-32768", "65535"
//   float32, float64, float80   the shortest text that reads back as the same value of that
//                width, in the form of std::to_chars without a format: fixed or scientific,
//                whichever is shorter, fixed on a tie ("0.1", "100", "1e+20", "1.5e-07",
//                "-0"); "inf", "-inf"; NaN as "nan" or "-nan" (by its sign bit) when its
//                fraction is the default quiet one (float32 0x400000, float64
//                0x8000000000000, float80 0xc000000000000000), otherwise "nan(0x...)" or
//                "-nan(0x...)" with the raw fraction bits in lower-case hex without leading
//                zeros (float80: all 64 significand bits, integer bit included, which also
//                spells the pseudo-NaNs and pseudo-infinities: "nan(0x0)"). The float80 patterns that the shortest number cannot give
//                back bit for bit are spelled by their bits, with "-" before them for the sign:
//                an unnormal as "unnormal(0x<exponent>,0x<significand>)" and a pseudo-denormal
//                (whose value is that of the normal with exponent 1) as
//                "pseudo-denormal(0x<significand>)", in lower-case hex without leading zeros.
//                So every one of the 2^80 patterns has a text that encode_field gives back.
//                JSON has none of these: the dump writes "NaN", "Infinity", "-Infinity" as
//                strings there, and every other NaN spelling above as a string too.
//   real48       the shortest text of its double (as real48dump --format=double)
//   bool         "true", "false"; damaged: the byte in decimal ("2")
//   char, string, chars   the text decoded from the encoding into UTF-8 (damaged: see read_bytes
//                and decode_text)
//   bytes        two upper-case hex digits a byte, a blank between: "81 00 7F"
//   skip         nothing (length 0)
// ---------------------------------------------------------------------------------------

enum class FieldStatus : std::uint8_t {
  ok,
  bad_bool,         // a bool byte neither 0 nor 1
  string_too_long,  // a length byte above the room (and maybe characters with none as well)
  bad_character,    // a byte with no character in the encoding
  no_room,          // out smaller than field_text_room: nothing written
};

struct FieldText {
  std::size_t length;
  FieldStatus status;
};

// The most bytes format_field writes for the field, or for any field of the layout.
std::size_t field_text_room(const Field& field) noexcept;
std::size_t field_text_room(const Layout& layout) noexcept;

// The field's text into out[0 .. size); a damaged field still gets what can be shown.
FieldText format_field(const Field& field, const std::uint8_t* record, Encoding encoding, char* out,
                       std::size_t size) noexcept;

// What format_field says of a status, for a message: "bool byte is not 0 or 1" ...
std::string_view status_text(FieldStatus status) noexcept;

// ---------------------------------------------------------------------------------------
// Writing a field from its text (real48pack --layout): the text as format_field writes it,
// UTF-8, not quoted. Each field is written whole: its unused room zero. Nothing is written
// when the text does not fit the field.
//   intN, uintN  decimal digits, an optional "-" (signed types) or "+" first; within the type's
//                range. No blanks, no exponent, no fraction.
//   float32, float64, float80   a decimal number as std::from_chars reads it ("1.5", "-2e-07",
//                ".5", "1e+20"), an optional "+" first, rounded to nearest, ties to even; a
//                non-zero number that rounds to zero or past the largest finite value is
//                out_of_range; a text of more than 4096 bytes (real48::number_text_limit)
//                is not_a_number. Also every spelling format_field writes ("inf", "-nan",
//                "nan(0x1)", "unnormal(0x1,0x0)", "pseudo-denormal(0x8000000000000000)"), "+inf",
//                and JSON's strings "NaN", "Infinity", "-Infinity" ("NaN" is "nan").
//                "nan(0x...)" takes the fraction bits (float32 at most 0x7fffff, float64
//                0xfffffffffffff, both non-zero; float80 any 64 bits).
//   real48       by real48_parse: legacy is real48::parse_real of the whole text; nearest_double
//                is the nearest double (as for float64, a text below the smallest double is
//                zero), then real48::real_from_double.
//   bool         "true" or "false".
//   char         exactly one character of the encoding.
//   string[N], chars[N]   characters of the encoding, at most N bytes once encoded (a chars
//                text's trailing U+0000 characters read back as nothing).
//   bytes[N]     exactly N pairs of hex digits (either case), blanks between them allowed.
//   skip[N]      any text; N zero bytes.
// ---------------------------------------------------------------------------------------

enum class Real48Parse : std::uint8_t { legacy, nearest_double };

enum class EncodeStatus : std::uint8_t {
  ok,
  not_a_number,       // not the syntax of a number of the type (nor a spelling above)
  out_of_range,       // a number the type cannot hold
  not_a_bool,         // neither "true" nor "false"
  not_one_character,  // a char's text holds no character or more than one
  too_long,           // more bytes, once encoded, than the room
  no_character,       // a character the encoding does not have
  bad_utf8,           // the text is not well-formed UTF-8
  bad_bytes,          // not N hex pairs
};

// Writes the field into record (layout.record_size bytes); on any status but ok the record is
// left as it was.
EncodeStatus encode_field(const Field& field, std::string_view text, Encoding encoding,
                          Real48Parse real48_parse, std::uint8_t* record) noexcept;

// What encode_field says of a status, for a message after the line and the column:
// "not a number", "out of range for int16" is built by the caller from type_name.
std::string_view status_text(EncodeStatus status) noexcept;

// Text (UTF-8) in the encoding, into out[0 .. room): ok and the length written; too_long and the
// length it needs; bad_utf8 or no_character. Nothing is written unless the status is ok.
struct EncodedText {
  EncodeStatus status;
  std::size_t length;
};
EncodedText encode_text(Encoding encoding, std::string_view utf8, std::uint8_t* out,
                        std::size_t room) noexcept;

}  // namespace records
