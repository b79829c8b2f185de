// The programs with no terminal at all, as a script runs them: the console falls back to
// standard input and output, and echo still makes the transcript.
#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

using pty_test::run_without_terminal;
using pty_test::StreamOptions;

StreamOptions in(const TempDir& dir) {
  StreamOptions options;
  options.cwd = dir.path();
  return options;
}

#ifdef REAL48WRITE
const std::string kWriter = REAL48WRITE;

TEST(WriterWithoutTerminal, ReadsTheValueFromStandardInput) {
  struct Case {
    const char* input;
    const char* record;
    const char* transcript;
    const char* why;
  };
  const Case cases[] = {
      {"1.5\n", "81 00 00 00 00 40",
       "Enter a real value: 1.5\r\nWrote  1.5000000000E+00 to Real48.in.\r\n", "LF is Enter"},
      {"\n  \n-2.5 rest\n", "82 00 00 00 00 A0",
       "Enter a real value: \r\n  \r\n-2.5 rest\r\nWrote -2.5000000000E+00 to Real48.in.\r\n",
       "empty and blank lines read on, the rest of the line thrown away"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    auto r = run_without_terminal({kWriter}, c.input, in(dir));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.transcript);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(file_hex(dir, "Real48.in"), c.record);
  }
}

TEST(WriterWithoutTerminal, EndOfInputEndsTheLine) {
  TempDir dir;
  auto r = run_without_terminal({kWriter}, "1.5", in(dir));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.out.starts_with("Enter a real value: 1.5")) << r.out;
  EXPECT_TRUE(r.out.ends_with("Wrote  1.5000000000E+00 to Real48.in.\r\n")) << r.out;
  EXPECT_EQ(file_hex(dir, "Real48.in"), "81 00 00 00 00 40");
}

TEST(WriterWithoutTerminal, InputEndingBeforeANumberIsAnErrorNotZero) {
  struct Case {
    const char* input;
    const char* transcript;
  };
  // The end of the input ends the prompt's line, so the report stands on a line of its own.
  const Case cases[] = {
      {"", "Enter a real value: \r\nRuntime error 100 at 0000:0090.\r\n"},
      {"\n   \n", "Enter a real value: \r\n   \r\nRuntime error 100 at 0000:0090.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    TempDir dir;
    auto r = run_without_terminal({kWriter}, c.input, in(dir));
    EXPECT_EQ(r.exit_code, 100);
    EXPECT_EQ(r.out, c.transcript);
    EXPECT_TRUE(files_in(dir).empty());
  }
}

TEST(WriterWithoutTerminal, InvalidInputIsRunTimeError106) {
  TempDir dir;
  auto r = run_without_terminal({kWriter}, "abc\n", in(dir));
  EXPECT_EQ(r.exit_code, 106);
  EXPECT_EQ(r.out, "Enter a real value: abc\r\nRuntime error 106 at 0000:0090.\r\n");
  EXPECT_TRUE(files_in(dir).empty());
}
#endif

#ifdef REAL48READ
const std::string kReader = REAL48READ;

TEST(ReaderWithoutTerminal, WritesToStandardOutput) {
  struct Case {
    const char* file;  // nullptr: no file
    int code;
    const char* transcript;
    const char* why;
  };
  const Case cases[] = {
      {"7D CD CC CC CC 4C", 0,
       "Opening Real48.out for read.\r\nValue read from Real48.out was  1.0000000000E-01.\r\n", "the main path"},
      {nullptr, 0, "Opening Real48.out for read.\r\nUnable to open Real48.out for read!\r\n", "no file"},
      {"", 100, "Opening Real48.out for read.\r\nRuntime error 100 at 0000:0105.\r\n", "empty file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    if (c.file) {
      ASSERT_TRUE(pty_test::write_file(dir.file("Real48.out"), bytes(c.file)));
    }
    // Input is never read: what stands on standard input stays there.
    auto r = run_without_terminal({kReader}, "", in(dir));
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, c.transcript);
    EXPECT_EQ(r.err, "");
  }
}
#endif

}  // namespace
}  // namespace e2e
