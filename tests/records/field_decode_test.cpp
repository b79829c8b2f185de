// SPDX-License-Identifier: MIT
// Every type read from records against an independent decoder: reference_decode.py (Python's
// struct, numpy's shortest float texts, Python's codecs), iconv for the code page, and
// hand-computed bytes for the corners.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "records/record_layout.h"
#include "tests/records/record_maker.h"
#include "tests/support/support.h"

namespace {

using records::FieldStatus;

// Gives two lower-case digits a byte with no separator, so 0xC3 0xA9 becomes "c3a9"; the result is
// compared as text with the decoder's hex, so case and spacing matter. The casts to unsigned char
// keep a byte of 0x80 or more from becoming a negative index where char is signed.
std::string hex_of(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s;
  for (const char c : bytes) {
    s += digits[static_cast<unsigned char>(c) >> 4];
    s += digits[static_cast<unsigned char>(c) & 15];
  }
  return s;
}

// The text std::to_chars writes for sign, digits d1 d2 ... and the decimal exponent of d1:
// fixed or scientific, whichever is shorter, fixed on a tie; an integer in fixed form shows
// its exact digits, as printf's %.0f does (exact_integer).
std::string plain_form(bool negative, const std::string& digits, int exponent,
                       const std::string& exact_integer) {
  // Both forms are built in full and the lengths compared at the end. For digits "1" and exponent
  // 20, "1e+20" has 5 characters against 21 in fixed form and wins; for "1" and -3, "1e-03" and
  // "0.001" tie at 5 and the fixed form is kept.
  std::string scientific = digits.substr(0, 1);
  if (digits.size() > 1) scientific += "." + digits.substr(1);
  scientific += exponent < 0 ? "e-" : "e+";
  const int magnitude = exponent < 0 ? -exponent : exponent;
  // The exponent has at least two digits. This padding counts in the length comparison: without it
  // 0.001 would lose to "1e-3".
  if (magnitude < 10) scientific += "0";
  scientific += std::to_string(magnitude);
  std::string fixed;
  const auto n = static_cast<int>(digits.size());
  if (exponent < 0) {
    // The first digit stands at place -exponent after the point, so -exponent - 1 zeros go before
    // it: exponent -3 gives "0.00" and then the digits.
    fixed = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else if (n <= exponent + 1) {
    // Past 41 digits the reference gives no exact digits: scientific is shorter there anyway.
    fixed = exact_integer.empty() ? digits + std::string(static_cast<std::size_t>(exponent + 1 - n), '0')
                                  : exact_integer;
  } else {
    // Here there are more than exponent + 1 digits, so at least one is left for the fraction:
    // "125" with exponent 1 splits into "12" and "5", giving "12.5".
    fixed = digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
            digits.substr(static_cast<std::size_t>(exponent + 1));
  }
  // The strict comparison is what keeps fixed on a tie. The sign is left out of both lengths, as
  // it would add the same to each.
  return (negative ? "-" : "") + (scientific.size() < fixed.size() ? scientific : fixed);
}

// The text the library's rules give for one line of the reference decoder.
struct Expected {
  std::string text;
  FieldStatus status = FieldStatus::ok;
  bool text_in_hex = false;  // text fields: compare the UTF-8 in hex
};

// Turns one line, a kind, a tab and a value, into the text and status format_field should give. A
// kind that matches no branch leaves an empty text with status ok, so a new kind in the decoder
// needs a branch here.
Expected expected_from(const std::string& line) {
  const std::size_t tab = line.find('\t');
  const std::string kind = line.substr(0, tab);
  const std::string value = line.substr(tab + 1);
  Expected e;
  if (kind == "int" || kind == "bytes") {
    e.text = value;
  } else if (kind == "zero") {
    e.text = value == "-" ? "-0" : "0";
  } else if (kind == "number") {
    // The value is a sign character, the digits, a comma, the exponent and, for some numbers,
    // another comma with the exact integer. "+15,0" gives digits "15" and exponent 0, hence "1.5".
    // Without the second comma the exact text is empty, and the length computed from npos for the
    // exponent is huge, which substr cuts at the end of the string.
    const std::size_t comma = value.find(',');
    const std::size_t second = value.find(',', comma + 1);
    const std::string exact = second == std::string::npos ? "" : value.substr(second + 1);
    e.text = plain_form(value[0] == '-', value.substr(1, comma - 1),
                        std::stoi(value.substr(comma + 1, second - comma - 1)), exact);
  } else if (kind == "inf") {
    e.text = value == "-" ? "-inf" : "inf";
  } else if (kind == "nan") {
    // Skips the sign and the separator after it. A NaN whose fraction is one of the three listed,
    // one for each float width, is written as bare "nan"; other fractions are appended in hex so
    // that the payload shows.
    const std::string fraction = value.substr(2);
    e.text = std::string(value[0] == '-' ? "-" : "") + "nan";
    if (fraction != "400000" && fraction != "8000000000000" && fraction != "c000000000000000")
      e.text += "(0x" + fraction + ")";
  } else if (kind == "raw80") {
    // sign, class, exponent, significand
    std::vector<std::string> parts;
    // Splits at the commas; the last part has no comma after it, so it is added once the loop
    // ends.
    std::size_t start = 0;
    for (std::size_t comma; (comma = value.find(',', start)) != std::string::npos; start = comma + 1)
      parts.push_back(value.substr(start, comma - start));
    parts.push_back(value.substr(start));
    // The class name is printed as the decoder gives it. Only an unnormal shows its exponent too:
    // "-,unnormal,3fff,4000000000000000" becomes "-unnormal(0x3fff,0x4000000000000000)".
    e.text = std::string(parts[0] == "-" ? "-" : "") + parts[1] + "(0x";
    e.text += parts[1] == "unnormal" ? parts[2] + ",0x" + parts[3] + ")" : parts[3] + ")";
  } else if (kind == "bool") {
    // A byte other than 0 or 1 keeps its number as the text and is marked bad_bool, so 2 is
    // expected as "2", not as "true".
    e.text = value == "0" ? "false" : value == "1" ? "true" : value;
    e.status = value == "0" || value == "1" ? FieldStatus::ok : FieldStatus::bad_bool;
  } else if (kind == "text") {
    // The UTF-8 in hex, a comma, then a status word. Every word but "ok" becomes bad_character
    // here; a string that is too long is told apart later by the caller, which has the record's
    // bytes.
    const std::size_t comma = value.find(',');
    e.text = value.substr(0, comma);
    e.text_in_hex = true;
    e.status = value.substr(comma + 1) == "ok" ? FieldStatus::ok : FieldStatus::bad_character;
  }
  return e;
}

struct EncodingCase {
  records::Encoding encoding;
  // Passed to the decoder script as its encoding argument and also used as the suffix of the
  // test's name, so it must suit both.
  const char* name;
};

class AgainstReference : public testing::TestWithParam<EncodingCase> {};

// Fills 3000 records with generated bytes, has the decoder script read them all in one run, then
// formats the same fields with the library and compares text and status. Both sides must walk the
// fields in the same order, since the decoder's lines carry no record or field number that is
// checked.
TEST_P(AgainstReference, EveryTypeReadsAsAnIndependentDecoderReadsIt) {
  const records::LayoutResult parsed = records::parse_layout(record_maker::all_types);
  ASSERT_TRUE(parsed.ok()) << parsed.error.message;
  const records::Layout& layout = parsed.layout;
  const std::uint32_t size = layout.record_size;
  constexpr std::size_t count = 3000;
  std::vector<std::uint8_t> data(count * size);
  // The seed is fixed, so a failure can be repeated, and differs by encoding, so each instance
  // gets its own data.
  record_maker::RecordMaker maker(0x5eed + static_cast<std::uint32_t>(GetParam().encoding));
  for (std::size_t r = 0; r < count; ++r)
    for (const records::Field& field : layout.fields)
      maker.fill(field, &data[r * size + field.offset], GetParam().encoding);

  std::vector<std::string> argv{"/usr/bin/python3",
                                std::string(R48_SOURCE_DIR) + "/tests/records/reference_decode.py",
                                std::to_string(size), GetParam().name};
  // The pointers refer into layout.fields, which must not change while they are in use. Their
  // order is the order of the decoder's arguments and of its lines for each record; fields that
  // are not shown are left out of both.
  std::vector<const records::Field*> shown;
  for (const records::Field& field : layout.fields) {
    if (!records::is_shown(field)) continue;
    shown.push_back(&field);
    argv.push_back(std::string(records::type_name(field.type)) + ":" + std::to_string(field.offset) + ":" +
                   std::to_string(field.room));
  }
  test_support::StreamOptions options;
  options.deadline = std::chrono::milliseconds(60000);
  const test_support::StreamResult reference = test_support::run_without_terminal(
      argv, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), options);
  ASSERT_EQ(reference.exit_code, 0) << reference.err;

  // Sized for the whole layout and reused for every field, so bytes of an earlier, longer text may
  // remain; only the first got.length bytes count.
  std::vector<char> text(records::field_text_room(layout));
  std::size_t line_start = 0;
  int failures = 0;
  // The limit is tested between records, so the record at hand is finished and the count can go
  // past 20.
  for (std::size_t r = 0; r < count && failures < 20; ++r) {
    for (const records::Field* field : shown) {
      const std::size_t line_end = reference.out.find('\n', line_start);
      ASSERT_NE(line_end, std::string::npos) << "the reference ended early";
      const std::string line = reference.out.substr(line_start, line_end - line_start);
      // Moves on before anything is compared, so a mismatch does not shift the lines of the fields
      // after it.
      line_start = line_end + 1;
      Expected want = expected_from(line);
      // The first byte of a string field is its length. When it exceeds the room, as 3 does in a
      // string[2], the expected status is string_too_long, which takes precedence over a bad
      // character in the bytes shown.
      if (field->type == records::FieldType::string && want.status == FieldStatus::bad_character &&
          data[r * size + field->offset] > field->room)
        want.status = FieldStatus::string_too_long;
      const records::FieldText got =
          records::format_field(*field, &data[r * size], GetParam().encoding, text.data(), text.size());
      const std::string got_text(text.data(), got.length);
      // Decoded text can hold line ends and control characters, which would break a format of one
      // line a field, so text travels and is compared in hex.
      const std::string shown_got = want.text_in_hex ? hex_of(got_text) : got_text;
      if (shown_got != want.text || got.status != want.status) {
        ++failures;
        ADD_FAILURE() << "record " << r << " field " << field->name << " bytes "
                      << test_support::hex_text(std::string_view(
                             reinterpret_cast<const char*>(&data[r * size + field->offset]), field->size))
                      << ": got \"" << shown_got << "\" status " << static_cast<int>(got.status)
                      << ", reference line \"" << line << "\" gives \"" << want.text << "\" status "
                      << static_cast<int>(want.status);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, AgainstReference,
                         testing::Values(EncodingCase{records::Encoding::cp437, "cp437"},
                                         EncodingCase{records::Encoding::latin1, "latin1"},
                                         EncodingCase{records::Encoding::utf8, "utf8"}),
                         [](const testing::TestParamInfo<EncodingCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in this
                           // suffix.
                           return std::string(info.param.name);
                         });

// The code pages against iconv itself, byte for byte, as the data tools' --encoding=CP437
// would convert through it.
TEST(BuiltInEncodings, AgreeWithIconvForEveryByte) {
  std::string all_bytes;
  // Starts with a zero byte, so the data must be passed with its length, never as a C string.
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  // Only the single-byte encodings can be tested this way: in UTF-8 a lone byte of 0x80 or more is
  // no character.
  for (const auto& [encoding, name] :
       {std::pair{records::Encoding::cp437, "CP437"}, std::pair{records::Encoding::latin1, "ISO-8859-1"}}) {
    const test_support::StreamResult iconv =
        test_support::run_without_terminal({"/usr/bin/iconv", "-f", name, "-t", "UTF-8"}, all_bytes);
    ASSERT_EQ(iconv.exit_code, 0) << iconv.err;
    std::vector<char> out(records::utf8_room(encoding, 256));
    const records::DecodedText decoded = records::decode_text(
        encoding, reinterpret_cast<const std::uint8_t*>(all_bytes.data()), 256, out.data());
    EXPECT_EQ(decoded.bad_bytes, 0u);
    EXPECT_EQ(hex_of(std::string(out.data(), decoded.length)), hex_of(iconv.out)) << name;
    // And back: every character of the code page to its byte, through iconv's reverse.
    for (int b = 0; b < 256; ++b) {
      // The round trip also shows that no two bytes share a character, since one of them would
      // then come back as the other.
      const char32_t code = records::byte_to_unicode(encoding, static_cast<std::uint8_t>(b));
      EXPECT_EQ(records::unicode_to_byte(encoding, code), static_cast<std::uint8_t>(b)) << name << " " << b;
    }
  }
  // A character the page lacks gives no value instead of a substitute byte. U+0100 is the first
  // code past Latin-1's last, U+00FF.
  EXPECT_EQ(records::unicode_to_byte(records::Encoding::cp437, U'\u20ac'), std::nullopt);  // no euro sign
  EXPECT_EQ(records::unicode_to_byte(records::Encoding::cp437, U'\u00e9'), 0x82);
  EXPECT_EQ(records::unicode_to_byte(records::Encoding::latin1, U'\u0100'), std::nullopt);
}

TEST(BuiltInEncodings, NamesAsUsersWriteThem) {
  for (const char* name : {"CP437", "cp437", "IBM437", "437", "ibm-437"})
    EXPECT_EQ(records::builtin_encoding(name), records::Encoding::cp437) << name;
  for (const char* name : {"ISO-8859-1", "iso8859-1", "ISO_8859-1", "latin1", "LATIN-1", "L1"})
    EXPECT_EQ(records::builtin_encoding(name), records::Encoding::latin1) << name;
  for (const char* name : {"UTF-8", "utf8", "Utf_8"})
    EXPECT_EQ(records::builtin_encoding(name), records::Encoding::utf8) << name;
  // The whole name has to match: "cp4370" begins with a known name and is still refused, as are
  // the empty and the overlong one.
  for (const char* name : {"", "CP850", "UTF-16", "cp4370", "a-very-long-name-that-is-no-encoding-at-all"})
    EXPECT_EQ(records::builtin_encoding(name), std::nullopt) << name;
}

// Hand-computed corners, each with its reason, so that a failure reads without the reference.
struct CornerCase {
  const char* why;
  const char* layout;
  const char* record_hex;
  // A std::string, because one expected text contains a zero byte at which a C string would end.
  std::string text;
  FieldStatus status;
};

class Corner : public testing::TestWithParam<CornerCase> {};

TEST_P(Corner, ReadsAsComputedByHand) {
  const CornerCase& c = GetParam();
  const records::LayoutResult parsed = records::parse_layout(c.layout);
  ASSERT_TRUE(parsed.ok()) << parsed.error.message;
  const std::string record = test_support::bytes_from_hex(c.record_hex);
  // format_field is given no record length, so a row with too few bytes must stop here, before
  // they are read.
  ASSERT_EQ(record.size(), parsed.layout.record_size);
  // The last field is the one checked, which lets a row put padding before it, as
  // "skip[2],v:uint16" does.
  const records::Field& field = parsed.layout.fields.back();
  std::vector<char> out(records::field_text_room(field));
  const records::FieldText got =
      records::format_field(field, reinterpret_cast<const std::uint8_t*>(record.data()),
                            records::Encoding::cp437, out.data(), out.size());
  EXPECT_EQ(std::string(out.data(), got.length), c.text) << c.why;
  EXPECT_EQ(got.status, c.status) << c.why;
}

// The rows show stored bytes, lowest first: the float80 unnormal ends in FF BF, that is 0xBFFF,
// the sign bit with exponent 0x3fff, over a significand whose top bit is clear. Tests are named by
// row index, so a row inserted in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, Corner,
    testing::Values(
        CornerCase{"int16 is little-endian", "v:int16", "34 12", "4660", FieldStatus::ok},
        CornerCase{"int64's lowest", "v:int64", "00 00 00 00 00 00 00 80", "-9223372036854775808",
                   FieldStatus::ok},
        CornerCase{"uint64's highest", "v:uint64", "FF FF FF FF FF FF FF FF", "18446744073709551615",
                   FieldStatus::ok},
        CornerCase{"int8 -1", "v:int8", "FF", "-1", FieldStatus::ok},
        CornerCase{"a field after padding", "skip[2],v:uint16", "AA BB 01 00", "1", FieldStatus::ok},
        CornerCase{"real48 1.5", "v:real48", "81 00 00 00 00 40", "1.5", FieldStatus::ok},
        CornerCase{"real48 zero with the sign bit", "v:real48", "00 00 00 00 00 80", "-0", FieldStatus::ok},
        CornerCase{"float32 0.1 reads as its own shortest", "v:float32", "CD CC CC 3D", "0.1",
                   FieldStatus::ok},
        CornerCase{"float64 1e20: scientific is shorter", "v:float64", "40 8C B5 78 1D AF 15 44", "1e+20",
                   FieldStatus::ok},
        CornerCase{"float64 0.001: fixed on a tie with 1e-03", "v:float64", "FC A9 F1 D2 4D 62 50 3F",
                   "0.001", FieldStatus::ok},
        CornerCase{"float80 one", "v:float80", "00 00 00 00 00 00 00 80 FF 3F", "1", FieldStatus::ok},
        CornerCase{"float80 pseudo-infinity", "v:float80", "00 00 00 00 00 00 00 00 FF 7F", "nan(0x0)",
                   FieldStatus::ok},
        CornerCase{"float80 unnormal", "v:float80", "00 00 00 00 00 00 00 40 FF BF",
                   "-unnormal(0x3fff,0x4000000000000000)", FieldStatus::ok},
        CornerCase{"bool 1", "v:bool", "01", "true", FieldStatus::ok},
        CornerCase{"bool 2 is damaged and shown as its byte", "v:bool", "02", "2", FieldStatus::bad_bool},
        CornerCase{"string: only the bytes its length says", "v:string[4]", "02 41 42 43 44", "AB",
                   FieldStatus::ok},
        CornerCase{"string: empty", "v:string[2]", "00 41 42", "", FieldStatus::ok},
        CornerCase{"string: a length past the room shows the room", "v:string[2]", "03 41 42", "AB",
                   FieldStatus::string_too_long},
        CornerCase{"chars: trailing zeros cut, inner kept", "v:chars[5]", "41 00 42 00 00",
                   std::string("A\0B", 3), FieldStatus::ok},
        CornerCase{"char in CP437: 0x82 is e acute", "v:char", "82", "\xc3\xa9", FieldStatus::ok},
        CornerCase{"bytes: upper-case hex, blanks between", "v:bytes[3]", "81 00 7F", "81 00 7F",
                   FieldStatus::ok}),
    [](const testing::TestParamInfo<CornerCase>& info) { return "case" + std::to_string(info.index); });

TEST(FormatField, RefusesTooSmallAnOutput) {
  const records::LayoutResult parsed = records::parse_layout("v:bytes[4]");
  ASSERT_TRUE(parsed.ok());
  const std::uint8_t record[4] = {1, 2, 3, 4};
  // Four bytes print as 4 * 2 digits and 3 blanks, 11 characters, which is exactly this size, yet
  // no_room is expected. A buffer is therefore to be sized with field_text_room, not by the length
  // of the text.
  char out[11];
  const records::FieldText got =
      records::format_field(parsed.layout.fields[0], record, records::Encoding::cp437, out, sizeof out);
  EXPECT_EQ(got.status, FieldStatus::no_room);
  // A refused field reports length 0, so a caller that copies length bytes takes nothing from the
  // buffer.
  EXPECT_EQ(got.length, 0u);
}

}  // namespace
