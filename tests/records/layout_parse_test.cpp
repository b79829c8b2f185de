// SPDX-License-Identifier: MIT
// The layout syntax: tables of good layouts with the field table they give, and of bad ones
// with the fault and the message a user reads.
#include <gtest/gtest.h>

#include <string>

#include "records/record_layout.h"

namespace {

using records::FieldType;
using records::LayoutFault;

// Feeds layout texts to records::parse_layout and compares what comes back: the whole field table
// for a text that is accepted, and the fault, line, field and exact message for one that is
// refused. Both kinds of case are rows of plain values, and a parameterized test body runs once
// for each row, so a new case needs only a new row. Two plain tests at the end take parsed layouts
// further, through type_name and shown_fields. No case leaves state behind for another, so they
// can run in any order.
struct ExpectedField {
  const char* name;
  FieldType type;
  std::uint32_t offset, size, room;
};

struct GoodCase {
  const char* why;
  const char* text;
  // A given size may be larger than the fields need, as 16 in the row whose last field ends at 9.
  std::uint64_t record_size;  // given; 0 for the layout's end
  // With no size given this is the furthest end of a field, not the end of the last one in the
  // text: b:int32@8,a:int16@0,c:uint8 gives 12 from b, though c ends at 3.
  std::uint32_t expected_record_size;
  // In the order of the text, not of the offsets, and with the padding included. A skip written
  // without a name has the name "". The size counts the bytes taken in the record and the room
  // those left for the value, so string[20] has size 21 and room 20; the two are equal in the rows
  // of other types.
  std::vector<ExpectedField> fields;
};

// Has no members of its own: the base class supplies GetParam(), and the class name is what ties
// the test body to its table below.
class GoodLayout : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodLayout, GivesItsFieldTable) {
  const GoodCase& c = GetParam();
  const records::LayoutResult result = records::parse_layout(c.text, c.record_size);
  // ASSERT rather than EXPECT: after a refusal there is no field table to compare, and the
  // parser's message says why.
  ASSERT_TRUE(result.ok()) << result.error.message;
  EXPECT_EQ(result.layout.record_size, c.expected_record_size);
  // Must stop the test on a mismatch, because the loop runs to the expected count and indexes both
  // vectors with the same k.
  ASSERT_EQ(result.layout.fields.size(), c.fields.size());
  for (std::size_t k = 0; k < c.fields.size(); ++k) {
    const records::Field& got = result.layout.fields[k];
    const ExpectedField& want = c.fields[k];
    // Shows the index, since the name itself may be the wrong or empty part; the later checks can
    // show the name.
    EXPECT_EQ(got.name, want.name) << k;
    EXPECT_EQ(got.type, want.type) << k;
    EXPECT_EQ(got.offset, want.offset) << got.name;
    EXPECT_EQ(got.size, want.size) << got.name;
    EXPECT_EQ(got.room, want.room) << got.name;
  }
}

// Fields are packed without alignment: in the first row a, b and c take 6 + 1 + 2 bytes, so
// d:int32 starts at 9. An "@" moves the position for what follows too: price at 30 takes 6 bytes,
// so qty lands at 36 and the record ends at 38, with bytes 21 to 29 belonging to no field. The
// function at the end names each case by its index from 0, as GoogleTest wants unique names of
// letters and digits; a row put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodLayout,
    testing::Values(
        GoodCase{"every fixed-size type, one after another",
                 "a:real48,b:int8,c:int16,d:int32,e:int64,f:uint8,"
                 "g:uint16,h:uint32,i:uint64,j:float32,k:float64,l:float80,m:bool,n:char",
                 0,
                 60,
                 {{"a", FieldType::real48, 0, 6, 6},
                  {"b", FieldType::int8, 6, 1, 1},
                  {"c", FieldType::int16, 7, 2, 2},
                  {"d", FieldType::int32, 9, 4, 4},
                  {"e", FieldType::int64, 13, 8, 8},
                  {"f", FieldType::uint8, 21, 1, 1},
                  {"g", FieldType::uint16, 22, 2, 2},
                  {"h", FieldType::uint32, 24, 4, 4},
                  {"i", FieldType::uint64, 28, 8, 8},
                  {"j", FieldType::float32, 36, 4, 4},
                  {"k", FieldType::float64, 40, 8, 8},
                  {"l", FieldType::float80, 48, 10, 10},
                  {"m", FieldType::boolean, 58, 1, 1},
                  {"n", FieldType::character, 59, 1, 1}}},
        GoodCase{"a counted string takes its length byte; the bounds of each count",
                 "s:string[1],t:string[255],"
                 "c:chars[65535],b:bytes[1],p:skip[3]",
                 0,
                 2 + 256 + 65535 + 1 + 3,
                 {{"s", FieldType::string, 0, 2, 1},
                  {"t", FieldType::string, 2, 256, 255},
                  {"c", FieldType::chars, 258, 65535, 65535},
                  {"b", FieldType::bytes, 65793, 1, 1},
                  {"p", FieldType::skip, 65794, 3, 3}}},
        GoodCase{
            "one a line, comments, blank lines, CR LF, blanks around the pieces",
            "# a price list\r\n  name : string[20]  # the article\r\n\n\tprice:real48 @ 30,\r\nqty:int16\n",
            0,
            38,
            {{"name", FieldType::string, 0, 21, 20},
             {"price", FieldType::real48, 30, 6, 6},
             {"qty", FieldType::int16, 36, 2, 2}}},
        GoodCase{"offsets in any order; the next field follows the one before it in the text",
                 "b:int32@8,a:int16@0,c:uint8",
                 0,
                 12,
                 {{"b", FieldType::int32, 8, 4, 4},
                  {"a", FieldType::int16, 0, 2, 2},
                  {"c", FieldType::uint8, 2, 1, 1}}},
        GoodCase{"a given record size larger than the layout; a skip needs no name; a final comma",
                 "_x1:real48,skip[2],Y_2:bool,",
                 16,
                 16,
                 {{"_x1", FieldType::real48, 0, 6, 6},
                  {"", FieldType::skip, 6, 2, 2},
                  {"Y_2", FieldType::boolean, 8, 1, 1}}},
        GoodCase{"names differing in case are different; a field may end at the largest record size",
                 "v:uint8,V:uint8,last:bytes[2]@16777214",
                 0,
                 16777216,
                 {{"v", FieldType::uint8, 0, 1, 1},
                  {"V", FieldType::uint8, 1, 1, 1},
                  {"last", FieldType::bytes, 16777214, 2, 2}}}),
    [](const testing::TestParamInfo<GoodCase>& info) { return "case" + std::to_string(info.index); });

struct BadCase {
  const char* why;
  const char* text;
  std::uint64_t record_size;
  // Near the upper limit the fault depends on what goes over: offset 16777217 is itself too large
  // and gives bad_offset, while an int16 at 16777215 has a valid offset but ends at 16777217 and
  // gives past_record_size.
  LayoutFault fault;
  std::uint32_t line;
  // The name as far as it could be read: "na" for na-me, where the "-" ends it. Padding without a
  // name is reported as "skip", and the text is empty where no name was begun.
  const char* field;
  // Compared in full, so a change of wording in the parser has to be made here as well.
  const char* message;
};

class BadLayout : public testing::TestWithParam<BadCase> {};

TEST_P(BadLayout, NamesTheFieldAndTheFault) {
  const BadCase& c = GetParam();
  const records::LayoutResult result = records::parse_layout(c.text, c.record_size);
  // The error's parts mean something only after a refusal, so an accepted text ends the case here.
  ASSERT_FALSE(result.ok()) << c.why;
  EXPECT_EQ(result.error.fault, c.fault) << c.why << ": " << result.error.message;
  EXPECT_EQ(result.error.line, c.line) << c.why;
  EXPECT_EQ(result.error.field, c.field) << c.why;
  EXPECT_EQ(result.error.message, c.message) << c.why;
}

// Byte ranges in the messages include both ends: a:real48 covers 0 to 5 and b:int32@4 covers 4 to
// 7, so they share 4 and 5. In a:bytes[10],b:int8@12,c:int8@9 the clash is between c and a, which
// are not neighbours in the text, so comparing each field with the one written before it would
// miss it. In the row with bytes outside ASCII, the ":" after \xa9 also ends the C++ escape; a hex
// digit there would be taken into it.
INSTANTIATE_TEST_SUITE_P(
    Table, BadLayout,
    testing::Values(
        BadCase{"unknown type", "qty:int12", 0, LayoutFault::unknown_type, 1, "qty",
                "field \"qty\": unknown type \"int12\""},
        BadCase{"type words are lower case", "qty:Int16", 0, LayoutFault::unknown_type, 1, "qty",
                "field \"qty\": unknown type \"Int16\""},
        BadCase{"the line is named in a text of several lines", "a:int8\nb:int8\nqty:int12\n", 0,
                LayoutFault::unknown_type, 3, "qty", "line 3: field \"qty\": unknown type \"int12\""},
        BadCase{"string[0]", "s:string[0]", 0, LayoutFault::bad_count, 1, "s",
                "field \"s\": string[0]: N is from 1 to 255"},
        BadCase{"string[256]: the length byte holds 255", "s:string[256]", 0, LayoutFault::bad_count, 1, "s",
                "field \"s\": string[256]: N is from 1 to 255"},
        BadCase{"a count far past any integer is shown as written", "b:bytes[99999999999999999999999]", 0,
                LayoutFault::bad_count, 1, "b",
                "field \"b\": bytes[99999999999999999999999]: N is from 1 to 65535"},
        BadCase{"chars[65536]", "c:chars[65536]", 0, LayoutFault::bad_count, 1, "c",
                "field \"c\": chars[65536]: N is from 1 to 65535"},
        BadCase{"no count", "c:chars", 0, LayoutFault::bad_count, 1, "c",
                "field \"c\": chars needs a count: chars[N], N from 1 to 65535"},
        BadCase{"a count that is no number", "c:chars[x]", 0, LayoutFault::bad_count, 1, "c",
                "field \"c\": chars[N] needs a decimal N from 1 to 65535, found \"x]\" after \"[\""},
        BadCase{"a name twice, with the line of the first", "a:int8\nb:int8\na:uint8", 0,
                LayoutFault::duplicate_name, 3, "a",
                "line 3: field \"a\": the name is used twice (first on line 1)"},
        BadCase{"a name twice on one line", "a:int8,a:uint8", 0, LayoutFault::duplicate_name, 1, "a",
                "field \"a\": the name is used twice"},
        BadCase{"the dump's own columns", "record:int32", 0, LayoutFault::reserved_name, 1, "record",
                "field \"record\": the name is taken by the dump's own column (record, offset, file)"},
        BadCase{"a name starting with a digit", "1a:int8", 0, LayoutFault::bad_name, 1, "1a",
                "field \"1a\": a name starts with a letter or \"_\""},
        BadCase{"a character no name has", "na-me:int8", 0, LayoutFault::bad_name, 1, "na",
                "field \"na\": a name has letters, digits and \"_\" only; found \"na-me:int8\""},
        BadCase{"a byte outside ASCII in a name is shown as \\x", "n\xc3\xa9:int8", 0, LayoutFault::bad_name,
                1, "n", "field \"n\": a name has letters, digits and \"_\" only; found \"n\\xc3\\xa9:int8\""},
        BadCase{"a name without a type", "price", 0, LayoutFault::syntax, 1, "price",
                "field \"price\": expected \":\" and a type after the name"},
        BadCase{"a colon without a type", "price:", 0, LayoutFault::syntax, 1, "price",
                "field \"price\": no type after \":\""},
        BadCase{"two fields without a separator", "a:int8 b:int8", 0, LayoutFault::syntax, 1, "a",
                "field \"a\": unexpected \"b:int8\" after the type (fields are separated by \",\" or a line "
                "end)"},
        BadCase{"a lone CR is no line end", "a:int8\rb:int8", 0, LayoutFault::syntax, 1, "a",
                "field \"a\": unexpected \"\\x0d\" after the type (fields are separated by \",\" or a line end)"},
        BadCase{"a stray character", ";", 0, LayoutFault::syntax, 1, "",
                "expected a field NAME:TYPE, found \";\""},
        BadCase{"\"@\" without an offset", "a:int8@", 0, LayoutFault::bad_offset, 1, "a",
                "field \"a\": \"@\" needs a decimal offset, found \"\""},
        BadCase{"an offset past the largest record", "a:int8@16777217", 0, LayoutFault::bad_offset, 1, "a",
                "field \"a\": offset above the largest record size, 16777216"},
        BadCase{"a field ending past the largest record", "a:int16@16777215", 0,
                LayoutFault::past_record_size, 1, "a",
                "field \"a\": ends at byte 16777217, past the largest record size, 16777216"},
        BadCase{"a field past the record size given", "a:int32,b:real48", 8, LayoutFault::past_record_size, 1,
                "b", "field \"b\" (bytes 4 to 9) ends past the record size, 8"},
        BadCase{"overlapping fields: the later one in the text is named", "a:real48,b:int32@4", 0,
                LayoutFault::overlap, 1, "b",
                "field \"b\" (bytes 4 to 7) overlaps field \"a\" (bytes 0 to 5)"},
        BadCase{"overlap found through a long field before a short one", "a:bytes[10],b:int8@12,c:int8@9", 0,
                LayoutFault::overlap, 1, "c",
                "field \"c\" (bytes 9 to 9) overlaps field \"a\" (bytes 0 to 9)"},
        BadCase{"padding overlaps too", "a:int32\nskip[2]@3", 0, LayoutFault::overlap, 2, "skip",
                "line 2: field skip (bytes 3 to 4) overlaps field \"a\" (bytes 0 to 3)"},
        BadCase{"no field at all", "# nothing\n\n", 0, LayoutFault::no_field, 0, "",
                "the layout has no field"},
        BadCase{"only padding", "skip[4]", 0, LayoutFault::no_field, 0, "",
                "the layout has no field but skip[N]"},
        BadCase{"a record size above the largest", "a:int8", 16777217, LayoutFault::bad_record_size, 0, "",
                "record size 16777217 is above the largest, 16777216"}),
    [](const testing::TestParamInfo<BadCase>& info) { return "case" + std::to_string(info.index); });

TEST(LayoutParse, TypeNamesReadBackAsTheirTypes) {
  for (const char* word : {"real48", "int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64",
                           "float32", "float64", "float80", "bool", "char"}) {
    const records::LayoutResult result = records::parse_layout(std::string("x:") + word);
    ASSERT_TRUE(result.ok()) << word;
    // The name that comes back is the word of the layout syntax, so FieldType::boolean must give
    // "bool" and FieldType::character "char".
    EXPECT_EQ(records::type_name(result.layout.fields[0].type), word);
  }
  for (const char* word : {"string", "chars", "bytes", "skip"}) {
    // The int8 in front is needed for skip: a layout of nothing but padding is refused with
    // no_field. It also makes x the second field, hence index 1 below. A count of 2 is within the
    // bounds of all four types.
    const records::LayoutResult result = records::parse_layout(std::string("a:int8,x:") + word + "[2]");
    ASSERT_TRUE(result.ok()) << word;
    EXPECT_EQ(records::type_name(result.layout.fields[1].type), word);
  }
}

TEST(LayoutParse, ShownFieldsLeaveOutThePadding) {
  const records::LayoutResult result = records::parse_layout("a:int8,skip[3],b:bool,pad:skip[1],c:char");
  ASSERT_TRUE(result.ok()) << result.error.message;
  // The result holds indexes into layout.fields, not offsets: b and c are fields 2 and 4 but start
  // at bytes 4 and 6. Padding is left out by its type, so pad is dropped although it has a name.
  // The parentheses around the vector keep the macro from splitting its list at the commas.
  EXPECT_EQ(records::shown_fields(result.layout), (std::vector<std::size_t>{0, 2, 4}));
}

}  // namespace
