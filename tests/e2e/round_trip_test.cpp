// SPDX-License-Identifier: MIT
// A value typed into real48write comes back from real48read once Real48.in has been
// copied to Real48.out, as the process between the two would do.
#include "tests/e2e/e2e_support.h"

#include <filesystem>

namespace e2e {
namespace {

const std::string kWriter = REAL48WRITE;
const std::string kReader = REAL48READ;

TEST(RoundTrip, TypedValueIsReadBack) {
  struct Case {
    const char* typed;
    const char* record;
    // Ten decimals, with a blank in the sign's place when the value is not negative, so the
    // messages below then hold two spaces before the digits.
    const char* text;
    const char* why;
  };
  // The exponent byte comes first, biased by 129, and the sign is the top bit of the last byte:
  // -2.5 is -1.25 * 2^1, so 82, then a fraction of 0.25 as 20 with the sign's 80 added, A0.
  const Case cases[] = {
      {"123.456", "87 FE D4 78 E9 76", " 1.2345600000E+02", "no exact binary form"},
      {"-2.5", "82 00 00 00 00 A0", "-2.5000000000E+00", "negative, exact"},
      {"0.1", "7D CD CC CC CC 4C", " 1.0000000000E-01", "the nearest value, shown rounded"},
      {"1e38", "FF B5 50 99 76 16", " 1.0000000000E+38", "near the top of the range"},
      {"3e-39", "01 FF 27 1E AB 02", " 3.0000000000E-39", "lowest exponent byte"},
      {"1e-40", "00 00 00 00 00 00", " 0.0000000000E+00", "underflow becomes zero"},
      {"-0", "00 00 00 00 00 00", " 0.0000000000E+00", "zero never carries the sign"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    auto writer = start_in(kWriter, dir);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->wait_for_text("Enter a real value: ", kDeadline)) << writer->screen();
    writer->type(std::string(c.typed) + "\r");
    expect_exit(*writer, 0);
    EXPECT_EQ(writer->row(1), std::string("Wrote ") + c.text + " to Real48.in.");
    // The bytes are compared too, since opposite mistakes in the writer and the reader would
    // cancel out in the text.
    EXPECT_EQ(file_hex(dir, "Real48.in"), c.record);

    // The writer has exited by now, so the record is complete. copy_file throws if the target
    // exists, hence a new directory for each case.
    std::filesystem::copy_file(dir.file("Real48.in"), dir.file("Real48.out"));
    auto reader = start_in(kReader, dir);
    ASSERT_TRUE(reader);
    expect_exit(*reader, 0);
    EXPECT_EQ(reader->row(1), std::string("Value read from Real48.out was ") + c.text + ".");
  }
}

}  // namespace
}  // namespace e2e
