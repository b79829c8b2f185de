// SPDX-License-Identifier: MIT
// Fields written from text: hand-computed bytes for each type's corners and faults, and the
// round trip record -> text -> record over random records of every type.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "records/record_layout.h"
#include "tests/records/record_maker.h"
#include "tests/support/support.h"

namespace {

using records::EncodeStatus;

// The exact integer conversions of the portable build are far slower than the C++ library's:
// its run sweeps a smaller share (set by CMake) of the same records.
#ifndef RECORDS_SWEEP_DIVISOR
#define RECORDS_SWEEP_DIVISOR 1
#endif
// Divides the iteration counts of both sweeps below, by integer division: a divisor of 10 leaves
// 2000 records and 20000 float patterns. It has to stay well under 20000, since a larger value
// makes the record sweep run zero times and pass without checking anything.
constexpr int sweep_divisor = RECORDS_SWEEP_DIVISOR;

// One row of the table. The last two members have defaults, so most rows stop at bytes_hex;
// because they are filled by position, a row that wants the legacy parse must spell out cp437
// first to reach it.
struct EncodeCase {
  // Printed with each failed check, because the generated test names carry only the row's index.
  const char* why;
  // Layout text whose first field is the one under test; the record is made exactly as long as
  // this layout asks.
  const char* layout;
  std::string text;
  EncodeStatus status;
  // Compared as text, so it must match hex_text's form: upper-case pairs with one blank between
  // them, in record order. 4660 is 0x1234 and stands as "34 12". Rows that expect a fault leave it
  // empty and it is never read.
  const char* bytes_hex;  // the field's bytes when ok
  records::Encoding encoding = records::Encoding::cp437;
  records::Real48Parse parse = records::Real48Parse::nearest_double;
};

// Adds nothing to the gtest base but the row type. The plain TEST(Encode, ...) further down does
// not use this fixture: it runs as suite Encode, while the rows run as Table/Encode.
class Encode : public testing::TestWithParam<EncodeCase> {};

// Parses the row's layout, encodes the text into a record of known filler, then checks the status
// and the whole record. Both outcomes are checked on the bytes, so a fault reported after a
// partial write fails as well.
TEST_P(Encode, WritesTheBytesOrNamesTheFault) {
  const EncodeCase& c = GetParam();
  const records::LayoutResult parsed = records::parse_layout(c.layout);
  // ASSERT rather than EXPECT: without a parsed layout there is no fields[0] to take.
  ASSERT_TRUE(parsed.ok()) << parsed.error.message;
  // Refers into parsed, which therefore has to outlive every use of field.
  const records::Field& field = parsed.layout.fields[0];
  // Filled with EE first: a failure must leave it so, a success must write every byte.
  std::vector<std::uint8_t> record(parsed.layout.record_size, 0xEE);
  // The pointer passed is the start of the record, not of the field; encode_field applies the
  // field's offset itself, as the padding test below shows with a field at offset 1.
  const EncodeStatus status = records::encode_field(field, c.text, c.encoding, c.parse, record.data());
  EXPECT_EQ(status, c.status) << c.why << ": " << records::status_text(status);
  // Built with an explicit size because the records hold zero bytes, which would end a C string
  // early.
  const std::string got(reinterpret_cast<const char*>(record.data()), record.size());
  // Branches on the expected status, not the returned one, so a wrong status usually fails twice:
  // once above and once on the bytes.
  if (c.status == EncodeStatus::ok) {
    EXPECT_EQ(test_support::hex_text(got), c.bytes_hex) << c.why;
  } else {
    EXPECT_EQ(got, std::string(record.size(), '\xEE')) << c.why << ": the record was written";
  }
}

constexpr auto utf8 = records::Encoding::utf8;
constexpr auto latin1 = records::Encoding::latin1;
constexpr auto legacy = records::Real48Parse::legacy;

// Some rows explained. 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the
// even one, 2^53. 1e-45 is nearer to float32's smallest subnormal (about 1.4e-45) than to zero, so
// it is taken, while 1e-46 would round to zero and is refused; real48 instead accepts 1e-400 as
// zero. -nan(0x1) is sign, full exponent and fraction 1, 0xFF800001, stored low byte first. Tests
// are named by index, so a row inserted in the middle renames all those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, Encode,
    testing::Values(
        EncodeCase{"int8 lowest", "v:int8", "-128", EncodeStatus::ok, "80"},
        EncodeCase{"int8 one below", "v:int8", "-129", EncodeStatus::out_of_range, ""},
        EncodeCase{"int8 one above", "v:int8", "128", EncodeStatus::out_of_range, ""},
        EncodeCase{"int16 little-endian, a plus sign", "v:int16", "+4660", EncodeStatus::ok, "34 12"},
        EncodeCase{"int64 lowest", "v:int64", "-9223372036854775808", EncodeStatus::ok,
                   "00 00 00 00 00 00 00 80"},
        EncodeCase{"int64 one above", "v:int64", "9223372036854775808", EncodeStatus::out_of_range, ""},
        EncodeCase{"uint64 highest", "v:uint64", "18446744073709551615", EncodeStatus::ok,
                   "FF FF FF FF FF FF FF FF"},
        EncodeCase{"uint64 one above", "v:uint64", "18446744073709551616", EncodeStatus::out_of_range, ""},
        EncodeCase{"uint64 far above", "v:uint64", "99999999999999999999999999", EncodeStatus::out_of_range,
                   ""},
        EncodeCase{"uint16 negative", "v:uint16", "-1", EncodeStatus::out_of_range, ""},
        EncodeCase{"uint16 minus zero is zero", "v:uint16", "-0", EncodeStatus::ok, "00 00"},
        EncodeCase{"an integer with a fraction", "v:int32", "1.0", EncodeStatus::not_a_number, ""},
        EncodeCase{"an integer with blanks", "v:int32", " 1", EncodeStatus::not_a_number, ""},
        EncodeCase{"an empty integer", "v:int32", "", EncodeStatus::not_a_number, ""},
        EncodeCase{"a sign alone", "v:int32", "-", EncodeStatus::not_a_number, ""},
        EncodeCase{"float32 0.1 to its nearest", "v:float32", "0.1", EncodeStatus::ok, "CD CC CC 3D"},
        EncodeCase{"float32 past the largest", "v:float32", "3.5e38", EncodeStatus::out_of_range, ""},
        EncodeCase{"float32 below the smallest subnormal", "v:float32", "1e-46", EncodeStatus::out_of_range,
                   ""},
        EncodeCase{"float32 the smallest subnormal", "v:float32", "1e-45", EncodeStatus::ok, "01 00 00 00"},
        EncodeCase{"float32 NaN, default", "v:float32", "nan", EncodeStatus::ok, "00 00 C0 7F"},
        EncodeCase{"float32 NaN, JSON's spelling", "v:float32", "NaN", EncodeStatus::ok, "00 00 C0 7F"},
        EncodeCase{"float32 NaN with payload and sign", "v:float32", "-nan(0x1)", EncodeStatus::ok,
                   "01 00 80 FF"},
        EncodeCase{"float32 NaN payload wider than the fraction", "v:float32", "nan(0x800000)",
                   EncodeStatus::out_of_range, ""},
        EncodeCase{"float32 NaN payload zero is no NaN", "v:float32", "nan(0x0)", EncodeStatus::out_of_range,
                   ""},
        EncodeCase{"float32 Infinity, JSON's spelling", "v:float32", "-Infinity", EncodeStatus::ok,
                   "00 00 80 FF"},
        EncodeCase{"float64 +inf", "v:float64", "+inf", EncodeStatus::ok, "00 00 00 00 00 00 F0 7F"},
        EncodeCase{"float64 minus zero", "v:float64", "-0", EncodeStatus::ok, "00 00 00 00 00 00 00 80"},
        EncodeCase{"float64 .5 and an exponent", "v:float64", ".5e1", EncodeStatus::ok,
                   "00 00 00 00 00 00 14 40"},
        EncodeCase{"float64 the smallest subnormal", "v:float64", "5e-324", EncodeStatus::ok,
                   "01 00 00 00 00 00 00 00"},
        EncodeCase{"float64 a tie rounds to even", "v:float64", "9007199254740993", EncodeStatus::ok,
                   "00 00 00 00 00 00 40 43"},
        EncodeCase{"float64 hex is not taken", "v:float64", "0x1p3", EncodeStatus::not_a_number, ""},
        EncodeCase{"float64 'infinity' is not a spelling", "v:float64", "infinity",
                   EncodeStatus::not_a_number, ""},
        EncodeCase{"float64 a broken NaN", "v:float64", "nan(0x)", EncodeStatus::not_a_number, ""},
        EncodeCase{"float64 no unnormals", "v:float64", "unnormal(0x1,0x0)", EncodeStatus::not_a_number, ""},
        EncodeCase{"float80 one", "v:float80", "1", EncodeStatus::ok, "00 00 00 00 00 00 00 80 FF 3F"},
        EncodeCase{"float80 the smallest subnormal", "v:float80", "4e-4951", EncodeStatus::ok,
                   "01 00 00 00 00 00 00 00 00 00"},
        EncodeCase{"float80 below it", "v:float80", "1e-4952", EncodeStatus::out_of_range, ""},
        EncodeCase{"float80 past the largest", "v:float80", "1.2e4932", EncodeStatus::out_of_range, ""},
        EncodeCase{"float80 pseudo-infinity", "v:float80", "-nan(0x0)", EncodeStatus::ok,
                   "00 00 00 00 00 00 00 00 FF FF"},
        EncodeCase{"float80 unnormal", "v:float80", "unnormal(0x3fff,0x4000000000000000)", EncodeStatus::ok,
                   "00 00 00 00 00 00 00 40 FF 3F"},
        EncodeCase{"float80 an unnormal with the integer bit is none", "v:float80",
                   "unnormal(0x3fff,0x8000000000000000)", EncodeStatus::out_of_range, ""},
        EncodeCase{"float80 pseudo-denormal", "v:float80", "-pseudo-denormal(0x8000000000000001)",
                   EncodeStatus::ok, "01 00 00 00 00 00 00 80 00 80"},
        EncodeCase{"real48 through the nearest double", "v:real48", "0.1", EncodeStatus::ok,
                   "7D CD CC CC CC 4C"},
        EncodeCase{"real48 below the smallest double is zero", "v:real48", "1e-400", EncodeStatus::ok,
                   "00 00 00 00 00 00"},
        EncodeCase{"real48 past the largest", "v:real48", "1.8e38", EncodeStatus::out_of_range, ""},
        EncodeCase{"real48 has no NaN", "v:real48", "nan", EncodeStatus::not_a_number, ""},
        EncodeCase{"real48 by the legacy chain", "v:real48", "1.5", EncodeStatus::ok, "81 00 00 00 00 40",
                   records::Encoding::cp437, legacy},
        EncodeCase{"real48 legacy: a whole text only", "v:real48", "1.5x", EncodeStatus::not_a_number, "",
                   records::Encoding::cp437, legacy},
        EncodeCase{"real48 legacy: past its limits", "v:real48", "1e39", EncodeStatus::out_of_range, "",
                   records::Encoding::cp437, legacy},
        EncodeCase{"bool true", "v:bool", "true", EncodeStatus::ok, "01"},
        EncodeCase{"bool is not a number", "v:bool", "1", EncodeStatus::not_a_bool, ""},
        EncodeCase{"char in CP437", "v:char", "\xc3\xa9", EncodeStatus::ok, "82"},
        EncodeCase{"char not in CP437", "v:char", "\xe2\x82\xac", EncodeStatus::no_character, ""},
        EncodeCase{"char of two characters", "v:char", "ab", EncodeStatus::not_one_character, ""},
        EncodeCase{"char empty", "v:char", "", EncodeStatus::not_one_character, ""},
        EncodeCase{"char in UTF-8 takes one byte only", "v:char", "\xc3\xa9", EncodeStatus::no_character, "",
                   utf8},
        EncodeCase{"string: length byte, text, zero room", "v:string[4]", "AB", EncodeStatus::ok,
                   "02 41 42 00 00"},
        EncodeCase{"string: exactly its room", "v:string[2]", "AB", EncodeStatus::ok, "02 41 42"},
        EncodeCase{"string: one byte past its room", "v:string[2]", "ABC", EncodeStatus::too_long, ""},
        EncodeCase{"string in UTF-8: bytes count, not characters", "v:string[3]", "\xc3\xa9\xc3\xa9",
                   EncodeStatus::too_long, "", utf8},
        EncodeCase{"string in ISO-8859-1", "v:string[2]", "\xc3\xa9", EncodeStatus::ok, "01 E9 00", latin1},
        EncodeCase{"string: text that is not UTF-8", "v:string[4]", "A\xff", EncodeStatus::bad_utf8, ""},
        EncodeCase{"chars: zeros after the text", "v:chars[4]", "AB", EncodeStatus::ok, "41 42 00 00"},
        EncodeCase{"chars: a box drawing in CP437", "v:chars[1]", "\xe2\x95\x94", EncodeStatus::ok, "C9"},
        EncodeCase{"bytes as the dump writes them", "v:bytes[3]", "81 00 7f", EncodeStatus::ok, "81 00 7F"},
        EncodeCase{"bytes without blanks", "v:bytes[2]", "ABcd", EncodeStatus::ok, "AB CD"},
        EncodeCase{"bytes one pair short", "v:bytes[3]", "81 00", EncodeStatus::bad_bytes, ""},
        EncodeCase{"bytes one pair over", "v:bytes[1]", "81 00", EncodeStatus::bad_bytes, ""},
        EncodeCase{"bytes an odd digit", "v:bytes[2]", "81 0 0", EncodeStatus::bad_bytes, ""},
        EncodeCase{"bytes not hex", "v:bytes[1]", "G0", EncodeStatus::bad_bytes, ""}),
    [](const testing::TestParamInfo<EncodeCase>& info) { return "case" + std::to_string(info.index); });

// A skip field takes any text without reading it as a value and still succeeds, so a caller can
// pass every field of a layout through encode_field and get zeros in the gaps.
TEST(Encode, PaddingIsWrittenAsZeros) {
  // The gap covers bytes 1 and 2 of a 3-byte record, behind the one byte of a.
  const records::LayoutResult parsed = records::parse_layout("a:int8,gap:skip[2]");
  ASSERT_TRUE(parsed.ok());
  std::uint8_t record[3] = {0xEE, 0xEE, 0xEE};
  EXPECT_EQ(records::encode_field(parsed.layout.fields[1], "anything", records::Encoding::cp437,
                                  records::Real48Parse::legacy, record),
            EncodeStatus::ok);
  // The neighbour must keep its filler: encoding one field may not touch another's bytes.
  EXPECT_EQ(record[0], 0xEE);
  EXPECT_EQ(record[1], 0);
  EXPECT_EQ(record[2], 0);
}

// Every sound record goes back byte for byte through its fields' text, in each encoding.
class RoundTrip : public testing::TestWithParam<records::Encoding> {};

// Fills a random record, formats each field to text and encodes that text into a second record,
// which must equal the first. This holds the formatter and the encoder to each other, so a change
// in one's spelling needs the same change in the other.
TEST_P(RoundTrip, RecordToTextToRecordGivesEveryByteBack) {
  const records::LayoutResult parsed = records::parse_layout(record_maker::all_types);
  ASSERT_TRUE(parsed.ok()) << parsed.error.message;
  const records::Layout& layout = parsed.layout;
  // The seed is fixed, so a failing record number comes back on the next run, and the encoding's
  // value is added to it to give each encoding its own sequence.
  record_maker::RecordMaker maker(0xC0FFEE + static_cast<std::uint32_t>(GetParam()), /*sound=*/true);
  std::vector<std::uint8_t> original(layout.record_size), rebuilt(layout.record_size);
  // One buffer serves all fields in turn: each text must be encoded before the next format_field
  // call overwrites it.
  std::vector<char> text(records::field_text_room(layout));
  // Caps the output, but is tested only between records. A field that fails to encode keeps its
  // filler, so the record comparison as a rule fails too and one bad field counts twice.
  int failures = 0;
  for (int r = 0; r < 20000 / sweep_divisor && failures < 10; ++r) {
    // Fields that are not shown are not filled below and must be zero here, because encoding
    // writes them as zeros.
    std::fill(original.begin(), original.end(), 0);
    for (const records::Field& field : layout.fields)
      if (records::is_shown(field)) maker.fill(field, &original[field.offset], GetParam());
    // Filler again, so that a byte no field writes shows up as a difference instead of matching a
    // zero by luck.
    std::fill(rebuilt.begin(), rebuilt.end(), 0xEE);
    // Goes over the hidden fields too; skipping them would leave their filler in rebuilt.
    for (const records::Field& field : layout.fields) {
      const records::FieldText t =
          records::format_field(field, original.data(), GetParam(), text.data(), text.size());
      // Ends the whole test, not just this record, since there is no valid text to encode after a
      // failed format.
      ASSERT_EQ(t.status, records::FieldStatus::ok) << field.name;
      const EncodeStatus status =
          records::encode_field(field, std::string_view(text.data(), t.length), GetParam(),
                                records::Real48Parse::nearest_double, rebuilt.data());
      if (status != EncodeStatus::ok) {
        ++failures;
        ADD_FAILURE() << "field " << field.name << " text \"" << std::string_view(text.data(), t.length)
                      << "\": " << records::status_text(status);
      }
    }
    // Compares whole records rather than field by field, which also catches a write outside a
    // field's own bytes.
    if (rebuilt != original) {
      ++failures;
      ADD_FAILURE()
          << "record " << r << "\n  was   "
          << test_support::hex_text({reinterpret_cast<const char*>(original.data()), original.size()})
          << "\n  back  "
          << test_support::hex_text({reinterpret_cast<const char*>(rebuilt.data()), rebuilt.size()});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, RoundTrip,
                         testing::Values(records::Encoding::cp437, records::Encoding::latin1,
                                         records::Encoding::utf8),
                         [](const testing::TestParamInfo<records::Encoding>& info) {
                           // Whatever is not cp437 or latin1 is named utf8, so a further encoding
                           // in the list needs its own branch: gtest refuses two parameters with
                           // the same name.
                           return std::string(info.param == records::Encoding::cp437    ? "cp437"
                                              : info.param == records::Encoding::latin1 ? "latin1"
                                                                                        : "utf8");
                         });

// Floats alone, many more of them: random bit patterns of each width back to their bits.
TEST(RoundTrip, EveryFloatPatternGoesBackToItsBits) {
  // The fields lie at offsets 0, 4 and 12 with sizes 4, 8 and 10, which makes the 22 bytes of the
  // arrays below; a changed layout needs both arrays and the copies changed.
  const records::LayoutResult parsed = records::parse_layout("a:float32,b:float64,c:float80");
  ASSERT_TRUE(parsed.ok());
  std::mt19937_64 random(42);
  std::uint8_t record[22], back[22];
  char text[64];
  int failures = 0;
  for (int k = 0; k < 200000 / sweep_divisor && failures < 10; ++k) {
    const std::uint64_t a = random(), b = random(), c = random();
    // 8 + 8 + 6 bytes fill the record without regard to field borders: float64, for one, takes the
    // last half of a and the first half of b.
    std::memcpy(record, &a, 8);
    std::memcpy(record + 8, &b, 8);
    std::memcpy(record + 16, &c, 6);
    // Byte 3 holds float32's sign and the upper seven exponent bits. Setting those seven leaves
    // the exponent at 254 or 255 by the random top bit of byte 2, so about half of these patterns
    // are the largest finite numbers and half NaNs or infinities. The sign is kept: 0x9A becomes
    // 0xFF.
    if (k % 4 == 0) record[3] = static_cast<std::uint8_t>((record[3] & 0x80) | 0x7F);  // wide exponents often
    for (const records::Field& field : parsed.layout.fields) {
      const records::FieldText t =
          records::format_field(field, record, records::Encoding::cp437, text, sizeof text);
      const std::string_view shown(text, t.length);
      // Clears away the previous pattern's bytes for this field, so a missing write cannot pass on
      // leftovers.
      std::memset(back + field.offset, 0xEE, field.size);
      // The layout has no real48 field, so the legacy choice must make no difference to these
      // texts.
      const EncodeStatus status =
          records::encode_field(field, shown, records::Encoding::cp437, records::Real48Parse::legacy, back);
      // Compares bits, not values: a NaN never equals itself, and -0 equals 0 although their bytes
      // differ.
      if (status != EncodeStatus::ok ||
          std::memcmp(back + field.offset, record + field.offset, field.size) != 0) {
        // Counts per field while the loop tests the cap per pattern, so a run can end with up to
        // 12 reports: 9 before the last pattern and 3 from it.
        ++failures;
        ADD_FAILURE()
            << field.name << " "
            << test_support::hex_text({reinterpret_cast<const char*>(record + field.offset), field.size})
            << " -> \"" << shown << "\" -> " << records::status_text(status) << " "
            << test_support::hex_text({reinterpret_cast<const char*>(back + field.offset), field.size});
      }
    }
  }
}

}  // namespace
