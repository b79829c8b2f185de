// SPDX-License-Identifier: MIT
// The data tools' floor: counts, the option skeleton, names in lines, the progress line's
// text and the line scanner's word-at-a-time search against the byte-by-byte scan.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "datafile/datafile.h"

namespace {

TEST(Counts, DigitsHexAndSuffixes) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  };
  // A bare K, M or G multiplies by powers of 1024, and a B after it changes that to powers of
  // 1000. The suffix also follows a hex number: 0x10K is 16 * 1024. The largest count is 2^63 - 1,
  // and the limit holds for the product too. A lower-case k is taken but a lower-case m is not,
  // and signs, blanks, fractions and a missing number give no value.
  const Case cases[] = {
      {"0", 0},
      {"12", 12},
      {"0x1F", 31},
      {"0X10", 16},
      {"1K", 1024},
      {"2M", 2 << 20},
      {"1G", 1 << 30},
      {"1KB", 1000},
      {"3MB", 3'000'000},
      {"2GB", 2'000'000'000},
      {"0x10K", 16 << 10},
      {"9223372036854775807", 9223372036854775807ull},
      {"9223372036854775808", std::nullopt},
      {"8589934592G", std::nullopt},  // 2^33 G = 2^63
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"K", std::nullopt},
      {"0x", std::nullopt},
      {"1k", 1024},  // as head -c takes it
      {"2kB", 2000},
      {"1m", std::nullopt},
      {"1 ", std::nullopt},
      {"1.5K", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(datafile::parse_count(c.text), c.value) << c.text;
}

// What a tool is given, in order, as "name=value/choice" texts.
struct Recorder final : datafile::OptionTaker {
  // Must be set before parsing starts, since take looks up the option's name here by its index.
  std::span<const datafile::OptionSpec> options;
  std::vector<std::string> taken;
  // The text is recorded before the value is judged, so a refused value still appears in the list.
  // An option without a value passes null, which is written as nothing: "csv=/0".
  bool take(std::size_t option, const char* value, std::size_t choice) override {
    taken.push_back(std::string(options[option].long_name) + "=" + (value ? value : "") + "/" +
                    std::to_string(choice));
    // Returning false makes the parser stop with status 64. The null test has to come first,
    // because a string_view cannot be made from null.
    return !value || std::string_view(value) != "bad";
  }
};

TEST(CommandLine, TheTableDrivesTheParser) {
  static constexpr datafile::Choice forms[] = {{"legacy", "l"}, {"double", "d"}, {"exact", "e"}};
  // In each row come the long name, the short letter (0 for none), the name of the value (empty
  // when the option takes none), the help text and, for format, the list of choices.
  static constexpr datafile::OptionSpec options[] = {
      {"skip", 's', "N", "skip"},
      {"format", 'f', "FORM", "form", forms},
      {"field-offset", 'k', "K", "field"},
      {"csv", 0, "", "csv"},
  };
  const datafile::Tool tool{"tool", "Usage\n", "Exit\n", "tool 1\n", options};
  struct Case {
    std::vector<std::string> args;
    int status;  // -1: go on
    std::vector<std::string> taken;
    std::vector<std::string> operands;
  };
  // Options and operands may be mixed. Long names and choices may be cut to a prefix as long as
  // one entry fits: "--form=ex" finds format and then exact, index 2, while the recorded value
  // stays as typed. "--f" fits two names and fails. A short option takes its value joined or as
  // the next argument, "--" ends the options, and a lone "-" is an operand.
  const Case cases[] = {
      {{"-s", "3", "a", "--skip=4", "b"}, -1, {"skip=3/0", "skip=4/0"}, {"a", "b"}},
      {{"--sk", "5", "--form=ex", "-fd"}, -1, {"skip=5/0", "format=ex/2", "format=d/1"}, {}},
      {{"--csv", "--", "--skip"}, -1, {"csv=/0"}, {"--skip"}},
      {{"-k1", "-k", "2", "-"}, -1, {"field-offset=1/0", "field-offset=2/0"}, {"-"}},
      {{"--f=1"}, 64, {}, {}},       // ambiguous: field-offset or format
      {{"--format=x"}, 64, {}, {}},  // not a choice
      {{"--format=e"}, -1, {"format=e/2"}, {}},
      {{"-s", "bad"}, 64, {"skip=bad/0"}, {}},  // the tool refuses the value
      {{"-x"}, 64, {}, {}},
      {{"--skip"}, 64, {}, {}},  // no value
      {{"--csv=1"}, 64, {}, {}},
  };
  for (const Case& c : cases) {
    // The strings own the text that argv points into, so args must not grow once the pointers are
    // taken.
    std::vector<std::string> args{"tool"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    // The closing null is not counted in the argument count passed below, hence the size minus one
    // there.
    argv.push_back(nullptr);
    Recorder recorder;
    recorder.options = options;
    int first = 0;
    const int status =
        datafile::parse_command_line(tool, static_cast<int>(argv.size() - 1), argv.data(), recorder, first);
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(recorder.taken, c.taken);
    if (status == -1) {
      // The parser leaves the operands together at the end of argv, from first up to the null.
      // With "-s 3 a --skip=4 b" the a has to move behind the later option. After a failure first
      // is not looked at.
      std::vector<std::string> operands(argv.begin() + first, argv.end() - 1);
      EXPECT_EQ(operands, c.operands);
    }
  }
  char help[2048];
  // help_text fills the buffer and returns the length. Both happen before the string copies the
  // bytes, since the arguments are evaluated before the constructor runs.
  const std::string text(help, datafile::help_text(tool, help, sizeof help));
  // Lines with and without a short letter must align, the choices stand under their option, and
  // the --help line is there although the table has no such row.
  for (const char* line : {"  -s, --skip=N          skip\n", "  -f, --format=FORM     form\n",
                           "                          legacy  l\n", "      --csv             csv\n",
                           "      --help            show this help and exit\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
}

TEST(Names, EscapedWholeForTheirShape) {
  struct Case {
    std::string name;
    std::string json;
    std::string csv;
    std::string tsv;
  };
  const Case cases[] = {
      {"a.dat", "a.dat", "a.dat", "a.dat"},
      {"a,b\"c.dat", "a,b\\\"c.dat", "\"a,b\"\"c.dat\"", "a,b\"c.dat"},
      {"l\ni\\ne", "l\\u000ai\\\\ne", "\"l\ni\\ne\"", "l\\ni\\\\ne"},
      {"t\tc\rr", "t\\u0009c\\u000dr", "\"t\tc\rr\"", "t\\tc\\rr"},
      {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"bad\xff\xc3", "bad\\ufffd\\ufffd", "bad\xff\xc3", "bad\xff\xc3"},
      {"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd", "\xed\xa0\x80", "\xed\xa0\x80"},  // a surrogate is not UTF-8
      {std::string(3000, 'n'), std::string(3000, 'n'), std::string(3000, 'n'), std::string(3000, 'n')},
  };
  // One buffer, with room for the escaped form of a 4096-byte name, serves all three writers; each
  // returns the length it wrote.
  std::vector<char> out(datafile::name_field_room(4096));
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(out.data(), datafile::put_json_name(out.data(), c.name)), c.json);
    EXPECT_EQ(std::string(out.data(), datafile::put_csv_name(out.data(), c.name)), c.csv);
    EXPECT_EQ(std::string(out.data(), datafile::put_tsv_name(out.data(), c.name)), c.tsv);
  }
}

TEST(Progress, TheLinesText) {
  struct Case {
    std::uint64_t records, done, total, elapsed_ms;
    const char* text;
  };
  // Without elapsed time there is no rate, and without a total no percentage or time left. Time
  // left is the elapsed time scaled by what remains: 1 of 4 done in 10 seconds leaves 30. In the
  // third case 1,250,000 a second is shown as 1.2M. In the last 3600 parts at one a second give
  // 1:00:00, and 1 of 3601 shows as 0%.
  const Case cases[] = {
      {0, 0, 0, 0, "f: 0 records"},
      {5000, 30000, 0, 1000, "f: 5000 records, 5000 records/s"},
      {2'500'000, 50, 100, 2000, "f: 2500000 records, 50%, 1.2M records/s, 0:02 left"},
      {40'000, 1, 4, 10'000, "f: 40000 records, 25%, 4000 records/s, 0:30 left"},
      {1, 1, 3601, 1000, "f: 1 record, 0%, 1 records/s, 1:00:00 left"},
  };
  for (const Case& c : cases) {
    char out[256];
    EXPECT_EQ(std::string(out, datafile::progress_text(out, "f", c.records, c.done, c.total, c.elapsed_ms)),
              c.text);
  }
}

TEST(LineScan, TheFirstBlankOfEightAndThirtyTwoBytes) {
  std::mt19937_64 random(8);
  for (int i = 0; i < 200'000; ++i) {
    std::uint8_t bytes[8];
    // A quarter of the bytes come from 0 to 39, close around the limit of 32 where a blank ends.
    // The others take any value, so bytes above 127 occur as well and must not pass for blanks.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % 4 == 0 ? random() % 40 : random());
    // With no blank among the bytes the answer is their count, 8 here and 32 below.
    unsigned want = 0;
    while (want < 8 && bytes[want] > 32) ++want;
    ASSERT_EQ(datafile::first_blank_of_8(bytes), want);
    std::uint8_t wide[32];
    // Low bytes are rarer here, because at one in four a block would hardly ever be free of blanks
    // up to its later bytes, and those positions would go untested.
    for (auto& b : wide) b = static_cast<std::uint8_t>(random() % 16 == 0 ? random() % 40 : random());
    unsigned want32 = 0;
    while (want32 < 32 && wide[want32] > 32) ++want32;
    ASSERT_EQ(datafile::first_blank_of_32(wide), want32);
  }
}

// The fast search takes a line exactly when the byte-by-byte scan finds a whole number on
// it, and finds the same number.
TEST(LineScan, SimpleLinesAsTheByteScanSeesThem) {
  std::mt19937_64 random(48);
  // Nineteen characters without the closing zero, which the remainder by 19 leaves out. They make
  // numbers, broken numbers, blanks and line ends all common.
  const char alphabet[] = "0123456789.e-+ \t\r\nx";
  for (int i = 0; i < 100'000; ++i) {
    const std::size_t length = random() % 24;
    // The 32 bytes after the text give a search by wide blocks room to read past the end. They are
    // filled with x, so no blank or line end is found there by chance.
    std::vector<std::uint8_t> text(length + 32, 'x');
    for (std::size_t k = 0; k < length; ++k) text[k] = static_cast<std::uint8_t>(alphabet[random() % 19]);
    datafile::SimpleLine line;
    const bool simple = datafile::find_simple_line(text.data(), text.data() + length, line);

    datafile::LineScan scan;
    scan.reset();
    std::size_t k = 0;
    while (k < length && text[k] != '\n') scan.take(text[k++]);
    // A text that runs out before a newline is not a whole line, so the fast search must refuse it
    // even when the number on it is good.
    const bool ended = k < length;
    const bool whole = ended && !scan.extra && !scan.too_long;
    ASSERT_EQ(simple, whole) << std::string(text.begin(), text.begin() + static_cast<long>(length));
    if (!simple) continue;
    // k stands on the newline, so the next line starts one byte later.
    ASSERT_EQ(line.next, text.data() + k + 1);
    // A blank line is simple too. It has a null number, which is compared as the empty text that
    // the byte scan leaves.
    const std::string found = line.number ? std::string(line.number, line.number + line.length) : "";
    ASSERT_EQ(found, std::string(scan.text, scan.text + scan.length));
  }
}

}  // namespace
