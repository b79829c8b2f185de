// SPDX-License-Identifier: MIT
// real48dump and real48pack as users run them: from a shell, on files and pipes, with no
// terminal; in a pseudo-terminal for what depends on one (the refusal to write records to a
// terminal, the progress line).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

using test_support::run_without_terminal;
using test_support::StreamOptions;
using test_support::StreamResult;

// The build hands both program paths in as macros. Tests that start a program directly use the
// path as argv[0], while shell() places it between single quotes, so a path that itself holds a
// single quote would break those command lines.
const std::string kDump = REAL48DUMP;
const std::string kPack = REAL48PACK;

constexpr std::chrono::milliseconds kLongRun{120000};  // a large file under the sanitizers

// Starting the program inside the temporary folder is what lets the cases pass bare names such as
// a.dat and expect the same short names in messages, headers and CSV columns. An absolute path
// would put the folder's random part into the expected text.
StreamOptions in(const TempDir& dir, std::chrono::milliseconds deadline = kDeadline) {
  StreamOptions options;
  options.cwd = dir.path();
  options.deadline = deadline;
  return options;
}

// A shell command line in dir; the programs are $DUMP and $PACK.
StreamResult shell(const TempDir& dir, const std::string& script,
                   std::chrono::milliseconds deadline = kDeadline) {
  // The two assignments come first in the same command line, so the script sees them as shell
  // variables. Scripts write $DUMP and $PACK without quotes, so the paths must hold no blanks.
  // Standard input is empty, and the exit code is that of the script's last command; for a
  // pipeline this is its last program.
  return run_without_terminal({"/bin/sh", "-c", "DUMP='" + kDump + "' PACK='" + kPack + "'; " + script}, "",
                              in(dir, deadline));
}

// A file that cannot be read yields the text (missing), so a comparison with expected bytes fails
// with a readable message instead of ending the test. Two unreadable files would compare equal,
// which is why a test that compares two outputs with each other checks a size first.
std::string file_bytes(const TempDir& dir, const char* name) {
  return test_support::read_file(dir.file(name)).value_or("(missing)");
}

// Four records and a short fifth one: 123.456, 1, a zero pattern with the sign bit, 0.1.
const std::string kSample =
    bytes_from_hex("87 FE D4 78 E9 76 81 00 00 00 00 00 00 00 00 00 00 80 7D CD CC CC CC 4C 01 ");

// One start of a program and what it must give. The cases fill the fields by position, so a new
// field in the middle would shift the values of the tables below. The last field is the trace text
// that tells which case failed.
struct Run {
  std::vector<std::string> args;
  std::string input;
  std::string out;
  std::string err;
  int code;
  const char* why;
};

// Runs the cases one by one, each in a fresh folder, so a file left by one run cannot help or
// disturb the next. Output, messages and exit code are compared whole. Files written by -o are not
// looked at here; tests that care about them do so themselves. A failed ASSERT returns from this
// helper and leaves out the remaining cases.
void expect_runs(const std::string& program, const std::vector<Run>& runs) {
  for (const Run& c : runs) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    // The first 24 bytes are four whole records of 6 bytes. The full sample has 25 bytes, so
    // short.dat ends with a record of which a single byte is there, at offset 24.
    ASSERT_TRUE(test_support::write_file(dir.file("a.dat"), kSample.substr(0, 24)));
    ASSERT_TRUE(test_support::write_file(dir.file("short.dat"), kSample));
    // The name holds an escape sequence that would clear a terminal if it were printed raw. The
    // file has 6 bytes, one record, which the message with the singular "1 record" relies on.
    ASSERT_TRUE(test_support::write_file(dir.file("e\x1b[2J.dat"), kSample.substr(0, 6)));
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The arguments go to the program without a shell in between, so control bytes, empty values
    // and a lone dash arrive exactly as the table writes them.
    const StreamResult r = run_without_terminal(argv, c.input, in(dir));
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, c.code);
  }
}

// What a.dat gives in the default form: record number, byte offset, the six bytes, the value. In a
// record the first byte is the exponent with a bias of 129 and the top bit of the last byte is the
// sign. So 81 with zeros is 2 to the power 0, or 1, and the first record's 87 gives 2 to the power
// 6, times about 1.929, which is 123.456.
const char kHead[] =
    "0 0 87 FE D4 78 E9 76 1.2345600000E+02\n1 6 81 00 00 00 00 00 1.0000000000E+00\n"
    "2 12 00 00 00 00 00 80 -0.0000000000E+00\n3 18 7D CD CC CC CC 4C 1.0000000000E-01\n";

TEST(Dump, FormatsOutputsAndSlices) {
  // In the case with --record-size=8 and --field-offset=2 the 24 bytes make three records, and the
  // fields are read at 2, 10 and 18, but the offset shown is that of the record: 0, 8 and 16. A
  // --skip equal to the number of records gives an empty result and exit code 0; one more is an
  // error, which a later test covers.
  expect_runs(
      kDump,
      {
          {{"a.dat"},
           "",
           kHead,
           "",
           0,
           "legacy form without its leading blank; a zero pattern keeps its sign"},
          {{"--format=double"},
           kSample.substr(0, 24),
           "0 0 87 FE D4 78 E9 76 123.45600000000559\n1 6 81 00 00 00 00 00 1\n2 12 00 00 00 00 00 80 -0\n"
           "3 18 7D CD CC CC CC 4C 0.10000000000002274\n",
           "",
           0,
           "standard input; shortest double text"},
          {{"--format=double"},
           bytes_from_hex("8E 00 00 00 40 1C 91 00 00 00 50 43 8B 3F 41 5B 02 F0 "),
           "0 0 8E 00 00 00 40 1C 10000\n1 6 91 00 00 00 50 43 1e+05\n2 12 8B 3F 41 5B 02 F0 "
           "-1920.0736395101994\n",
           "",
           0,
           "of equally short texts: the plain form on a tie with 1e+04, and the digits nearest the "
           "value (-1920.0736395101995 reads back as the same double too)"},
          {{"--format=exact", "--skip=3", "-"},
           kSample.substr(0, 24),
           "3 18 7D CD CC CC CC 4C 0.1000000000000227373675443232059478759765625\n",
           "",
           0,
           "exact value; records numbered from the start under --skip, also on a pipe"},
          {{"--csv", "--skip", "1", "--count=2", "a.dat"},
           "",
           "record,offset,bytes,value\n1,6,81 00 00 00 00 00,1.0000000000E+00\n2,12,00 00 00 00 00 "
           "80,-0.0000000000E+"
           "00\n",
           "",
           0,
           "CSV; a slice; an option's value as the next argument"},
          {{"--jsonl", "--format=exact", "--count=1", "a.dat", "-"},
           kSample.substr(6, 6),
           "{\"file\":\"a.dat\",\"record\":0,\"offset\":0,\"bytes\":\"87 FE D4 78 E9 76\","
           "\"value\":\"123.45600000000558793544769287109375\"}\n"
           "{\"file\":\"-\",\"record\":0,\"offset\":0,\"bytes\":\"81 00 00 00 00 00\",\"value\":\"1\"}\n",
           "",
           0,
           "JSON Lines with the file key when several files are given"},
          {{"--csv", "--count=1", "a.dat", "a.dat"},
           "",
           "file,record,offset,bytes,value\na.dat,0,0,87 FE D4 78 E9 76,1.2345600000E+02\n"
           "a.dat,0,0,87 FE D4 78 E9 76,1.2345600000E+02\n",
           "",
           0,
           "CSV names the file in a first column"},
          {{"--count=1", "a.dat", "--", "-"},
           kSample.substr(18, 6),
           "==> a.dat <==\n0 0 87 FE D4 78 E9 76 1.2345600000E+02\n==> - <==\n0 0 7D CD CC CC CC 4C "
           "1.0000000000E-01\n",
           "",
           0,
           "a header line before each of several files"},
          {{"--count=1", "a.dat", "e\x1b[2J.dat"},
           "",
           "==> a.dat <==\n0 0 87 FE D4 78 E9 76 1.2345600000E+02\n==> e\\x1B[2J.dat <==\n0 0 87 FE D4 78 E9 "
           "76 "
           "1.2345600000E+02\n",
           "",
           0,
           "a name's control bytes are shown, never sent"},
          {{"--record-size=8", "--field-offset=2", "a.dat"},
           "",
           "0 0 D4 78 E9 76 81 00 9.7096177329E+24\n1 8 00 00 00 00 00 00 0.0000000000E+00\n2 16 7D CD CC CC "
           "CC 4C "
           "1.0000000000E-01\n",
           "",
           0,
           "a field inside bigger records"},
          {{"--skip=4", "a.dat"}, "", "", "", 0, "a slice that starts at the end is empty"},
          {{"--skip=4", "-"}, kSample.substr(0, 24), "", "", 0, "also on a pipe"},
          {{"--count=0", "a.dat"}, "", "", "", 0, "no record asked for"},
      });
}

// The command line as users of od, hexdump, xxd and jq expect it.
TEST(Dump, CommandLineAsUsersExpect) {
  // With -j 6 -s 1 the first 6 bytes are passed over as a header and then one record is skipped.
  // Numbering starts after the header, so the record is number 1, while its offset counts from the
  // start of the file: 6 + 1 * 6 = 12. The -n 1k case asks for far more records than the four
  // there are, and gets those four without an error. Exit code 64 marks a wrong command line, 1 a
  // failure with a file.
  expect_runs(
      kDump,
      {
          {{"-s", "1", "-n1", "a.dat"},
           "",
           "1 6 81 00 00 00 00 00 1.0000000000E+00\n",
           "",
           0,
           "short options"},
          {{"a.dat", "--skip=3", "--form", "ex"},
           "",
           "3 18 7D CD CC CC CC 4C 0.1000000000000227373675443232059478759765625\n",
           "",
           0,
           "unique prefixes, values as the next argument, operands before options"},
          {{"--count=0x1", "--skip=0K", "a.dat"},
           "",
           "0 0 87 FE D4 78 E9 76 1.2345600000E+02\n",
           "",
           0,
           "counts"},
          {{"-n", "1k", "-s", "0kB", "-j", "0k", "a.dat"},
           "",
           kHead,
           "",
           0,
           "a lower-case k, as head -c takes it"},
          {{"-j", "6", "-s", "1", "-n", "1", "a.dat"},
           "",
           "1 12 00 00 00 00 00 80 -0.0000000000E+00\n",
           "",
           0,
           "-j: the records start after a header; offsets are the file's"},
          {{"--skip-bytes=1", "-n", "1", "--csv", "--no-header", "-"},
           kSample.substr(0, 24),
           "0,1,FE D4 78 E9 76 81,-4.3021959465E+37\n",
           "",
           0,
           "also on a pipe; --no-header"},
          {{"--csv", "--no-header", "-H", "-n", "1", "a.dat"},
           "",
           "a.dat,0,0,87 FE D4 78 E9 76,1.2345600000E+02\n",
           "",
           0,
           "no header line, the file column kept"},
          {{"--tsv", "--no-header", "-n", "1", "a.dat"},
           "",
           "0\t0\t87 FE D4 78 E9 76\t1.2345600000E+02\n",
           "",
           0,
           "TSV without its header line"},
          {{"-H", "--no-filename", "-n", "1", "a.dat"},
           "",
           "0 0 87 FE D4 78 E9 76 1.2345600000E+02\n",
           "",
           0,
           "of -H and --no-filename the last one wins"},
          {{"--no-filename", "-H", "-n", "1", "a.dat"},
           "",
           "==> a.dat <==\n0 0 87 FE D4 78 E9 76 1.2345600000E+02\n",
           "",
           0,
           "the other way round"},
          {{"--jsonl", "-f", "double", "-n2", "a.dat"},
           "",
           "{\"record\":0,\"offset\":0,\"bytes\":\"87 FE D4 78 E9 76\",\"value\":123.45600000000559}\n"
           "{\"record\":1,\"offset\":6,\"bytes\":\"81 00 00 00 00 00\",\"value\":1}\n",
           "",
           0,
           "JSON Lines: a double is a JSON number"},
          {{"--csv", "-H", "-n1", "a.dat"},
           "",
           "file,record,offset,bytes,value\na.dat,0,0,87 FE D4 78 E9 76,1.2345600000E+02\n",
           "",
           0,
           "-H: the file column for one file too"},
          {{"--csv", "--no-filename", "-n1", "a.dat", "a.dat"},
           "",
           "record,offset,bytes,value\n0,0,87 FE D4 78 E9 76,1.2345600000E+02\n0,0,87 FE D4 78 E9 "
           "76,1.2345600000E+02\n",
           "",
           0,
           "--no-filename: never the file column"},
          {{"-n1", "--no-filename", "a.dat", "a.dat"},
           "",
           "0 0 87 FE D4 78 E9 76 1.2345600000E+02\n0 0 87 FE D4 78 E9 76 1.2345600000E+02\n",
           "",
           0,
           "nor header lines"},
          {{"-r12", "-k0,6", "--csv", "a.dat"},
           "",
           "record,offset,bytes1,bytes2,value1,value2\n0,0,87 FE D4 78 E9 76,81 00 00 00 00 "
           "00,1.2345600000E+02,"
           "1.0000000000E+00\n1,12,00 00 00 00 00 80,7D CD CC CC CC 4C,-0.0000000000E+00,1.0000000000E-01\n",
           "",
           0,
           "several fields: a bytes and a value column each"},
          {{"-r12", "-k6", "-k0", "--jsonl", "-fexact", "-n1", "a.dat"},
           "",
           "{\"record\":0,\"offset\":0,\"bytes\":[\"81 00 00 00 00 00\",\"87 FE D4 78 E9 76\"],"
           "\"values\":[\"1\",\"123.45600000000558793544769287109375\"]}\n",
           "",
           0,
           "JSON Lines: arrays, in the order given"},
          {{"-r12", "-k6", "-k0", "-fd", "-n1", "a.dat"},
           "",
           "0 0 81 00 00 00 00 00 87 FE D4 78 E9 76 1 123.45600000000559\n",
           "",
           0,
           "text: the bytes, then the values"},
          {{"-o", "out.txt", "-n1", "a.dat"}, "", "", "", 0, "-o FILE: nothing on standard output"},
          {{"-o", "-", "-n1", "a.dat"},
           "",
           "0 0 87 FE D4 78 E9 76 1.2345600000E+02\n",
           "",
           0,
           "-o -: standard output"},
          {{"-o", ".", "a.dat"},
           "",
           "",
           "real48dump: .: Is a directory\n",
           1,
           "an output that cannot be made"},
          {{"--f=1"},
           "",
           "",
           "real48dump: ambiguous option '--f=1' (try 'real48dump --help')\n",
           64,
           "--field-offset or --format"},
      });
  // This needs two runs on the same output file, so it stands outside the table. The second run
  // must empty the file first: if it appended, the second cat would show the first line again
  // before the new one.
  TempDir dir;
  ASSERT_TRUE(test_support::write_file(dir.file("a.dat"), kSample.substr(0, 24)));
  const StreamResult r =
      shell(dir, "$DUMP -o out.txt -n1 a.dat && cat out.txt && $DUMP -o out.txt -s3 a.dat && cat out.txt");
  EXPECT_EQ(r.out, "0 0 87 FE D4 78 E9 76 1.2345600000E+02\n3 18 7D CD CC CC CC 4C 1.0000000000E-01\n")
      << "written directly, from its start";
}

// The field offset 993 plus 6 is 999, so the field is the last one that fits in the record.
// Starting at record 7 puts the first line at offset 7 * 999 = 6993 and keeps the numbers from
// starting at a round place. The file is just under 200 MB of zeros, hence the longer deadline.
TEST(Dump, RecordNumbersAndOffsetsCountOnThroughEveryCarry) {
  TempDir dir;
  const std::size_t count = 200'000, size = 999;  // offsets grow by 999: a carry at nearly every digit
  std::string data(count * size, '\0');
  ASSERT_TRUE(test_support::write_file(dir.file("wide.dat"), data));
  const StreamResult r = run_without_terminal(
      {kDump, "--record-size=999", "--field-offset=993", "--skip=7", "wide.dat"}, "", in(dir, kLongRun));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // This index walks through the output and moves on by the length of the expected line, so a line
  // that is too long, too short or missing shows up at the very record where it happens.
  std::size_t at = 0;
  for (std::size_t i = 7; i < count; ++i) {
    const std::string expected =
        std::to_string(i) + ' ' + std::to_string(i * size) + " 00 00 00 00 00 00 0.0000000000E+00\n";
    // ASSERT stops at the first wrong line. With EXPECT one slip would be reported again for
    // nearly 200,000 lines after it.
    ASSERT_EQ(r.out.compare(at, expected.size(), expected), 0)
        << "record " << i << ": " << r.out.substr(at, 60);
    at += expected.size();
  }
  // With every line matched in its place, this catches output that goes on after the last record.
  EXPECT_EQ(at, r.out.size());
}

// The lines of a slice of a sparse file (zero records) as plain formatting writes them.
std::string zero_lines(std::uint64_t first, std::uint64_t count, std::uint64_t size) {
  // The expected text is made from scratch with std::to_string for each number, so it does not
  // depend on how the program carries digits from one line to the next.
  std::string lines;
  for (std::uint64_t i = first; i < first + count; ++i)
    lines += std::to_string(i) + ' ' + std::to_string(i * size) + " 00 00 00 00 00 00 0.0000000000E+00\n";
  return lines;
}

// Slices that start in the last lines before each carry of the record number and of the
// offset (10^8, 10^16, the largest offset), read from sparse files that reach them, so that
// the batches of lines end at every place before the carry. Offsets past 16 TiB need a
// file system that holds such files (tmpfs); where there is none they are left out.
TEST(Dump, EveryStartAroundEachCarryOfTheCounters) {
  // One place where a counter gains a digit or comes near its limit, and how densely the starts
  // before it are tried. A step of 1 tries all 71 starts from 70 records before the carry up to
  // it; a step of 9 tries eight of them, which keeps the number of program runs down.
  struct Carry {
    std::uint64_t record;  // the record at or just past the carry
    std::uint64_t step;    // between the starts tried before it
    bool huge;             // beyond the 16 TiB of a usual file system
  };
  const std::uint64_t size = 6;
  // For the first entry 100,000,000 / 6 + 1 is 16,666,667, and that record starts at 100,000,002,
  // the first offset with nine digits. For the last entry the minus 2 makes room for the two
  // records added below: the file then has INT64_MAX / 6 records, and its size,
  // 9,223,372,036,854,775,806 bytes, still fits the signed off_t.
  const Carry carries[] = {
      {100'000'000 / size + 1, 1, false},            // the offset reaches 10^8 (the record after 99999996)
      {100'000'000, 7, false},                       // the record number reaches 10^8
      {10'000'000'000'000'000 / size + 1, 9, true},  // the offset reaches 10^16
      {10'000'000'000'000'000, 9, true},             // the record number reaches 10^16
      {static_cast<std::uint64_t>(INT64_MAX) / size - 2, 9, true},  // the largest offsets
  };
  TempDir dir;
  // The process id in the name keeps test runs that go on at the same time from using each other's
  // file. The file sits outside the temporary folder because the huge cases need tmpfs.
  const std::string shm = "/dev/shm/r48-carry-" + std::to_string(getpid()) + ".dat";
  // Removed however the test ends: a failed assertion returns early, and the file outlives
  // the test's temporary folder.
  struct RemovedAtEnd {
    // A reference is enough because the path string is declared before this object and so is
    // destroyed after it. If the file was not made, unlink fails and nothing else happens.
    const std::string& path;
    ~RemovedAtEnd() { unlink(path.c_str()); }
  } const remove_shm{shm};
  for (const Carry& c : carries) {
    const std::string path = c.huge ? shm : dir.file("sparse.dat");
    // Two records past the start of the last slice: the record at the carry and one after it are
    // in the file, so lines on both sides of the carry are compared.
    const std::uint64_t records = c.record + 2;
    // Cutting the file to nothing first drops what an earlier case left, and growing it afterwards
    // makes a hole that reads as zeros and takes next to no disk space. The first call fails when
    // the file does not exist yet; then it is created here.
    if (truncate(path.c_str(), 0) != 0) {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0) << path;
      close(fd);
    }
    // A case marked huge may fail here, since many file systems cannot hold such a size, and is
    // then passed over. For the small ones the same failure is a failed test.
    if (truncate(path.c_str(), static_cast<off_t>(records * size)) != 0) {
      ASSERT_TRUE(c.huge) << "a sparse file of " << records * size << " bytes";
      continue;  // no file system here holds it
    }
    // The file's end is fixed while the start moves, so the slice shrinks from 72 records at the
    // first start to 2 when the start is the carry itself. This moves the carry to another line of
    // the output in each run.
    for (std::uint64_t first = c.record - 70; first <= c.record; first += c.step) {
      const std::uint64_t count = records - first;
      const StreamResult r =
          run_without_terminal({kDump, "--skip=" + std::to_string(first), path}, "", in(dir));
      ASSERT_EQ(r.exit_code, 0) << "--skip=" << first << ": " << r.err;
      ASSERT_EQ(r.out, zero_lines(first, count, size)) << "--skip=" << first;
    }
  }
}

// Every shape and value form across the first carry of the offset, with several fields too:
// each line there, and no report.
TEST(Dump, EveryFormAcrossACarry) {
  TempDir dir;
  // 100,000,000 / 12 is 8,333,333, so the slice starts at record 8,333,263, offset 99,999,156. The
  // offsets pass 10^8 at record 8,333,334, about halfway through the 140 lines asked for.
  const std::uint64_t first = 100'000'000 / 12 - 70;  // records of 12 bytes: offsets reach 10^8
  const int fd = open(dir.file("sparse.dat").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // The file holds 200 records from the start of the slice on, more than the 140 that are read, so
  // the count ends the run and not the end of the file.
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>((first + 200) * 12)), 0);
  close(fd);
  // Plain text has no shape option of its own. --no-filename fills that place in the argument
  // list, and with a single file it leaves the plain lines as they are.
  for (const char* shape : {"--csv", "--tsv", "--jsonl", "--no-filename"}) {
    for (const char* form : {"legacy", "double", "exact"}) {
      for (const char* fields : {"-k0", "-k0,6"}) {
        SCOPED_TRACE(std::string(shape) + " " + form + " " + fields);
        const StreamResult r = run_without_terminal(
            {kDump, shape, "-f", form, "-r12", fields, "-s", std::to_string(first), "-n140", "sparse.dat"},
            "", in(dir));
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        const auto lines = static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
        // CSV and TSV begin with a header line, which makes 141 lines for 140 records.
        EXPECT_EQ(lines, std::string(shape) == "--csv" || std::string(shape) == "--tsv" ? 141u : 140u);
        // The last record's offset is (8,333,263 + 139) * 12 = 100,000,824. Finding it shows that
        // the counter came through the carry with the right digits, whatever separators the shape
        // uses around it.
        const std::string last_offset = std::to_string((first + 139) * 12);
        EXPECT_NE(r.out.find(last_offset), std::string::npos) << last_offset;
      }
    }
  }
}

// A file that reports a size of 0 and has data, as the kernel's own files do: its size tells
// nothing, so the records before the slice are skipped by reading.
TEST(Dump, AFileOfSizeZeroWithDataIsSkippedByReading) {
  const auto version = test_support::read_file("/proc/version");
  // Record 2 covers the bytes 12 to 17, so the text must have at least 18 bytes for the slice
  // below to be whole.
  if (!version || version->size() < 18) GTEST_SKIP() << "no /proc/version";
  struct stat st;
  ASSERT_EQ(stat("/proc/version", &st), 0);
  ASSERT_EQ(st.st_size, 0) << "the case is a file of size 0";
  TempDir dir;
  const StreamResult r = run_without_terminal({kDump, "-s", "2", "-n", "1", "/proc/version"}, "", in(dir));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  // The comparison ends after the six bytes, because the value that follows depends on the text of
  // the running kernel.
  EXPECT_TRUE(r.out.starts_with("2 12 " + hex_text(version->substr(12, 6)) + " ")) << r.out;
  // The number of records in the message can come only from reading to the end, since the reported
  // size is 0. It counts whole records: a rest of fewer than 6 bytes is dropped by the division.
  const StreamResult past = run_without_terminal({kDump, "-s", "100000", "/proc/version"}, "", in(dir));
  EXPECT_EQ(past.exit_code, 1);
  EXPECT_EQ(past.err, "real48dump: /proc/version: cannot skip 100000 records: it has " +
                          std::to_string(version->size() / 6) + " records\n");
}

TEST(Dump, FailuresOfFilesAndOfTheCommandLine) {
  // A file that cannot be opened gets no header line, but one that was opened and is too short for
  // the slice does, as the case with a.dat and standard input shows. There the input has 24 + 12
  // bytes, six records, and record 5 at offset 30 is the second one of the repeated part. Errors
  // in the command line are found before any output is written and give 64.
  expect_runs(
      kDump,
      {
          {{"short.dat"},
           "",
           kHead,
           "real48dump: short.dat: short last record at offset 24: 1 of 6 bytes\n",
           1,
           "a short last record is reported with its offset and length"},
          {{"--count=4", "short.dat"}, "", kHead, "", 0, "the short record lies outside the slice"},
          {{"missing.dat", "--count=1", "a.dat"},
           "",
           "==> a.dat <==\n0 0 87 FE D4 78 E9 76 1.2345600000E+02\n",
           "real48dump: missing.dat: No such file or directory\n",
           1,
           "the other files are still dumped"},
          {{"."}, "", "", "real48dump: .: Is a directory\n", 1, "the system's reason"},
          {{"--skip=9", "a.dat"},
           "",
           "",
           "real48dump: a.dat: cannot skip 9 records: it has 4 records\n",
           1,
           "a slice past the end of a file that can seek"},
          {{"--skip=5", "-"},
           kSample.substr(0, 24),
           "",
           "real48dump: -: cannot skip 5 records: it has 4 records\n",
           1,
           "a slice past the end of a pipe"},
          {{"--skip=5", "a.dat", "-"},
           kSample.substr(0, 24) + kSample.substr(0, 12),
           "==> a.dat <==\n==> - <==\n5 30 81 00 00 00 00 00 1.0000000000E+00\n",
           "real48dump: a.dat: cannot skip 5 records: it has 4 records\n",
           1,
           "the other files are still dumped"},
          {{"--record-size=10", "--field-offset=5"},
           "",
           "",
           "real48dump: the 6-byte field must lie inside the record: --field-offset + 6 must not exceed "
           "--record-size (try 'real48dump --help')\n",
           64,
           "K + 6 above N"},
          {{"--format=hex"},
           "",
           "",
           "real48dump: bad value 'hex' for --format: one of legacy, double, exact (try 'real48dump --help')\n",
           64,
           "bad format"},
          {{"--output="},
           "",
           "",
           "real48dump: bad value '' for --output (try 'real48dump --help')\n",
           64,
           "an empty output name"},
          {{"--skip=-1"},
           "",
           "",
           "real48dump: bad value '-1' for --skip (try 'real48dump --help')\n",
           64,
           "no sign"},
          {{"--record-size=0"},
           "",
           "",
           "real48dump: bad value '0' for --record-size (try 'real48dump --help')\n",
           64,
           "records have a size"},
          {{"-s", "abc"},
           "",
           "",
           "real48dump: bad value 'abc' for -s (try 'real48dump --help')\n",
           64,
           "the value as typed, the option as named"},
          {{"-s", "2", "e\x1b[2J.dat"},
           "",
           "",
           "real48dump: e\\x1B[2J.dat: cannot skip 2 records: it has 1 record\n",
           1,
           "1 record"},
          {{"-r", "30", "-s", "1", "a.dat"},
           "",
           "",
           "real48dump: a.dat: cannot skip 1 record: it is shorter than one record\n",
           1,
           "a file shorter than one record says so"},
          {{"-j", "30", "a.dat"},
           "",
           "",
           "real48dump: a.dat: cannot skip 30 bytes: it has 24\n",
           1,
           "a header longer than the file"},
          {{"--count"},
           "",
           "",
           "real48dump: missing value after '--count' (try 'real48dump --help')\n",
           64,
           "missing value"},
          {{"-x", "a.dat"},
           "",
           "",
           "real48dump: unknown option '-x' (try 'real48dump --help')\n",
           64,
           "unknown option"},
          {{"--verbose\x1b[2J"},
           "",
           "",
           "real48dump: unknown option '--verbose\\x1B[2J' (try 'real48dump --help')\n",
           64,
           "an argument's control bytes are shown, never sent"},
      });
}

TEST(Pack, ConvertsLinesToRecords) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string records;
    const char* why;
  };
  // In the first case five numbers give five records. -2.5 is 82 00 00 00 00 A0: exponent byte 82
  // is 2 to the power 1, the last byte's 20 adds a quarter, and its 80 is the sign. A lone point
  // counts as zero, and $A is a hexadecimal exponent, so the last line is 1e10. For 1e22 the two
  // ways of parsing differ in the lowest byte of the mantissa, 6E against 6F.
  const Case cases[] = {
      {{},
       "1\n  -2.5 \t\r\n\n \r\n0.1\n.\n1e$A",
       "81 00 00 00 00 00 82 00 00 00 00 A0 7D CD CC CC CC 4C 00 00 00 00 00 00 A2 00 00 F9 02 15",
       "blanks around the number, CR LF, blank lines skipped, a last line without LF"},
      {{"--parse=legacy"},
       "1e22\n-0\n",
       "CA 6E 32 78 86 07 00 00 00 00 00 00",
       "as parse_real: 1e22 one unit below the nearest"},
      {{"--parse=double"},
       "1e22\n+3\n-0\n1e-400\n1e-60\n",
       "CA 6F 32 78 86 07 82 00 00 00 00 40 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
       "through the nearest double: 1e22 nearest; a plus sign; -0 and underflow are six zero bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    std::vector<std::string> argv{kPack};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const StreamResult r = run_without_terminal(argv, c.input, in(dir));
    EXPECT_EQ(hex_text(r.out), c.records);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    // The same input is packed a second time into a file, as this goes through other steps than
    // standard output: the records must be the same, and the folder must hold nothing but the
    // result.
    argv.insert(argv.end(), {"-o", "out.dat"});
    const StreamResult to_file = run_without_terminal(argv, c.input, in(dir));
    EXPECT_EQ(to_file.exit_code, 0);
    EXPECT_EQ(file_hex(dir, "out.dat"), c.records);
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"out.dat"})) << "no temporary file left";
  }
}

TEST(Pack, BadLinesLeaveTheOldFileWhole) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string err;
    int code;
    const char* why;
  };
  const Case cases[] = {
      {{}, "1\n2\nabc\n4\n", "real48pack: -:3: abc: not a number\n", 1, "the line number and text"},
      {{}, "1 2\n", "real48pack: -:1: 1 2: text after the number\n", 1, "a data tool is strict"},
      {{}, "  1e39  \r\n", "real48pack: -:1: 1e39: out of range\n", 1, "beyond the decimal exponent limit"},
      {{}, "1.7014118347e38\n", "real48pack: -:1: 1.7014118347e38: out of range\n", 1, "overflow"},
      {{}, "1,5\n", "real48pack: -:1: 1,5: not a number\n", 1, "stops early in parse_real"},
      {{},
       "1\x1b[2J\n",
       "real48pack: -:1: 1\\x1B[2J: text after the number\n",
       1,
       "ESC is a blank byte; control bytes are shown, never sent"},
      {{}, "\xff\n", "real48pack: -:1: \\xFF: not a number\n", 1, "bytes above 126 shown in hex"},
      {{},
       std::string(5000, '1') + "\n",
       "real48pack: -:1: " + std::string(80, '1') + "...: number longer than 4096 bytes\n",
       1,
       "a long number is cut only in the message"},
      {{"--parse=double"},
       "1.8e38\n",
       "real48pack: -:1: 1.8e38: out of range\n",
       1,
       "above the largest Real48"},
      {{"--parse=double"},
       "1e400\n",
       "real48pack: -:1: 1e400: out of range\n",
       1,
       "above the largest double"},
      {{"--parse=double"}, "nan\n", "real48pack: -:1: nan: not a number\n", 1, "NaN"},
      {{"--parse=double"}, "inf\n", "real48pack: -:1: inf: out of range\n", 1, "infinity"},
      {{"--parse=double"}, "1e$A\n", "real48pack: -:1: 1e$A: not a number\n", 1, "no hexadecimal exponent"},
      {{"in.txt", "missing.txt"},
       "",
       "real48pack: missing.txt: No such file or directory\n",
       1,
       "unreadable input"},
      {{"in.txt", "-"}, "x\n", "real48pack: -:1: x: not a number\n", 1, "lines counted per file"},
  };
  const std::string old = bytes_from_hex("81 00 00 00 00 00");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    // The output exists before the run with known bytes, so the test can tell a file left alone
    // from one that was emptied or partly written. in.txt gives the cases with two inputs some
    // good records before the failure.
    ASSERT_TRUE(test_support::write_file(dir.file("out.dat"), old));
    ASSERT_TRUE(test_support::write_file(dir.file("in.txt"), "5\n6\n"));
    std::vector<std::string> argv{kPack, "-o", "out.dat"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const StreamResult r = run_without_terminal(argv, c.input, in(dir));
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(file_bytes(dir, "out.dat"), old) << "the old file is kept whole";
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"in.txt", "out.dat"})) << "no temporary file left";
  }
  // To standard output, the records before the bad line have gone out, and nothing after.
  TempDir dir;
  const StreamResult r = run_without_terminal({kPack}, "1\nabc\n2\n", in(dir));
  EXPECT_EQ(hex_text(r.out), "81 00 00 00 00 00");
  EXPECT_EQ(r.exit_code, 1);
}

TEST(Pack, CommandLine) {
  // Kept as the first line alone: the rest of the help text is checked by its properties further
  // down, so its wording can change without this test.
  const char help_start[] = "Usage: real48pack [OPTION]... [FILE]...\n";
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int code;
  };
  const Case cases[] = {
      {{"--parse=float"}, "real48pack: bad value 'float' for --parse: one of legacy, double (try 'real48pack --help')\n", 64},
      {{"-o"}, "real48pack: missing value after '-o' (try 'real48pack --help')\n", 64},
      {{"--outputs=x"}, "real48pack: unknown option '--outputs=x' (try 'real48pack --help')\n", 64},
      {{"--output="}, "real48pack: bad value '' for --output (try 'real48pack --help')\n", 64},
      {{"-p", "x"}, "real48pack: bad value 'x' for -p: one of legacy, double (try 'real48pack --help')\n", 64},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{kPack};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The input is a valid number, so an empty output shows that the program gave up because of
    // its arguments before it converted anything.
    const StreamResult r = run_without_terminal(argv, "1\n", in(dir));
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, "");
  }
  for (const std::string& program : {kPack, kDump}) {
    const StreamResult help = run_without_terminal({program, "--help"}, "", in(dir));
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(
        help.out.starts_with(program == kPack ? help_start : "Usage: real48dump [OPTION]... [FILE]...\n"))
        << help.out;
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    // Goes from one line feed to the next. The difference leaves out the line feed itself, so a
    // line may have 80 visible characters.
    for (std::size_t at = 0, end; (end = help.out.find('\n', at)) != std::string::npos; at = end + 1)
      EXPECT_LE(end - at, 80u) << "fits 80 columns: " << help.out.substr(at, end - at);
    const StreamResult help_prefix = run_without_terminal({program, "--he"}, "", in(dir));
    EXPECT_EQ(help_prefix.out, help.out) << "a unique prefix of --help";
    const StreamResult version = run_without_terminal({program, "--version"}, "", in(dir));
    const StreamResult version_prefix = run_without_terminal({program, "--vers"}, "", in(dir));
    EXPECT_EQ(version_prefix.out, version.out) << "a unique prefix of --version";
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, std::string(program == kPack ? "real48pack" : "real48dump") +
                               " (real48tools) 1.0.0\n"
                               "Copyright (C) 2026 the real48tools authors.\n"
                               "License MIT: <https://opensource.org/licenses/MIT>.\n"
                               "There is NO WARRANTY, to the extent permitted by law.\n");
  }
  // None of these command lines may leave a file behind, the refused -o and --output among them.
  EXPECT_TRUE(files_in(dir).empty());
}

// Every option --help lists, long and short, is in the manual page's OPTIONS, and the other
// way round: the two say the same.
TEST(DataTools, HelpAndPageListTheSameOptions) {
  TempDir dir;
  for (const std::string& program : {kDump, kPack}) {
    const std::string name = program == kDump ? "real48dump" : "real48pack";
    const StreamResult help = run_without_terminal({program, "--help"}, "", in(dir));
    // The page must contain the heading .SH OPTIONS: without it find returns npos, and substr
    // throws. A page that cannot be read ends here in the same way, as it counts as empty.
    const std::string page = test_support::read_file(std::string(MAN_DIR) + "/" + name + ".1").value_or("");
    const std::string options =
        page.substr(page.find(".SH OPTIONS"), page.find(".SH EXIT STATUS") - page.find(".SH OPTIONS"));
    std::set<std::string> in_help, in_page;
    std::smatch m;
    // The character after an option is looked at but not taken into the match. It stays available
    // as the separator that must stand before the next option, so a list such as "-o, --output"
    // gives both names.
    const std::regex help_option("(^|[ ,])(--[a-z-]+|-[a-zA-Z])(?=[ =,\n])");
    for (auto it = help.out.cbegin(); std::regex_search(it, help.out.cend(), m, help_option);
         it = m[0].second)
      in_help.insert(m[2]);
    // In the page's source a dash is "\-": ".BI \-o " and ".B \-\-csv".
    for (std::size_t at = 0; (at = options.find("\n.TP\n", at)) != std::string::npos; ++at) {
      // The 5 is the length of the searched text, so this takes the line right after .TP, the one
      // that names the option. Options mentioned in the descriptions are left out on purpose:
      // being mentioned there does not count as being listed.
      const std::string line = options.substr(at + 5, options.find('\n', at + 5) - at - 5);
      std::string text;
      // Drops a backslash only where a dash follows, so the source text \-\-csv becomes --csv
      // while other escapes stay as they are.
      for (std::size_t k = 0; k < line.size(); ++k)
        if (!(line[k] == '\\' && k + 1 < line.size() && line[k + 1] == '-')) text += line[k];
      const std::regex word("(--[a-z-]+|-[a-zA-Z])(?=[ =\",]|$)");
      for (auto it = text.cbegin(); std::regex_search(it, text.cend(), m, word); it = m[0].second)
        in_page.insert(m[1]);
    }
    // Comparing the two sets for equality covers both directions at once, and on failure both
    // lists are printed.
    EXPECT_EQ(in_help, in_page) << name;
  }
}

TEST(Pack, ModesSymlinksAndReadOnlyFiles) {
  TempDir dir;
  // The umask belongs to the whole test process and is inherited by the program it starts. It is
  // put back before the first check, so a failed assertion cannot leave it changed for later
  // tests.
  const mode_t old_mask = umask(027);
  const StreamResult made = run_without_terminal({kPack, "-o", "new.dat"}, "1\n", in(dir));
  umask(old_mask);
  EXPECT_EQ(made.exit_code, 0);
  struct stat st;
  ASSERT_EQ(stat(dir.file("new.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "0666 less the umask";

  // A mode with read permission for others but not for the group is an unlikely result of a usual
  // umask, so finding it again after the run shows that it was taken over from the old file.
  ASSERT_EQ(chmod(dir.file("new.dat").c_str(), 0604), 0);
  EXPECT_EQ(run_without_terminal({kPack, "-o", "new.dat"}, "2\n", in(dir)).exit_code, 0);
  ASSERT_EQ(stat(dir.file("new.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u) << "the existing file's mode";
  EXPECT_EQ(file_hex(dir, "new.dat"), "82 00 00 00 00 00");

  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
  // The first run finds a link whose target does not exist yet, the second one finds the target
  // made by the first. The expected bytes are those of -3: the 40 of 3 and the sign bit 80 give
  // C0.
  ASSERT_EQ(symlink("sub/target.dat", dir.file("link.dat").c_str()), 0);
  EXPECT_EQ(run_without_terminal({kPack, "-o", "link.dat"}, "3\n", in(dir)).exit_code, 0)
      << "a dangling link: its target is made";
  EXPECT_EQ(run_without_terminal({kPack, "-o", "link.dat"}, "-3\n", in(dir)).exit_code, 0);
  struct stat link_st;
  ASSERT_EQ(lstat(dir.file("link.dat").c_str(), &link_st), 0);
  EXPECT_TRUE(S_ISLNK(link_st.st_mode)) << "the link stays a link";
  EXPECT_EQ(file_hex(dir, "sub/target.dat"), "82 00 00 00 00 C0") << "its target replaced";

  // A chain of links, each relative to its own folder.
  ASSERT_EQ(symlink("sub/inner.dat", dir.file("outer.dat").c_str()), 0);
  // The target of the inner link is meant relative to sub. Resolved against the top folder it
  // would make a file target.dat there, and the list of names further down would show it.
  ASSERT_EQ(symlink("target.dat", dir.file("sub/inner.dat").c_str()), 0);
  EXPECT_EQ(run_without_terminal({kPack, "-o", "outer.dat"}, "4\n", in(dir)).exit_code, 0);
  EXPECT_EQ(file_hex(dir, "sub/target.dat"), "83 00 00 00 00 00");
  ASSERT_EQ(symlink("loop.dat", dir.file("loop.dat").c_str()), 0);
  const StreamResult loop = run_without_terminal({kPack, "-o", "loop.dat"}, "4\n", in(dir));
  EXPECT_EQ(loop.exit_code, 1);
  EXPECT_EQ(loop.err, "real48pack: loop.dat: Too many levels of symbolic links\n");
  // Both links are removed so that the list below holds just the lasting names. That list shows
  // sub as one entry and does not look inside it.
  ASSERT_EQ(unlink(dir.file("loop.dat").c_str()), 0);
  ASSERT_EQ(unlink(dir.file("outer.dat").c_str()), 0);
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"link.dat", "new.dat", "sub"})) << "no temporary file left";

  // Replacing a file by a rename needs write permission for the folder, not for the file, so the
  // system itself would not stop it here. The refusal has to come from the program, and it is
  // expected for root too, whom file modes do not hold back.
  ASSERT_EQ(chmod(dir.file("new.dat").c_str(), 0444), 0);
  const StreamResult refused = run_without_terminal({kPack, "-o", "new.dat"}, "4\n", in(dir));
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "real48pack: new.dat: read-only file, not replaced\n");
  EXPECT_EQ(file_hex(dir, "new.dat"), "82 00 00 00 00 00");
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"link.dat", "new.dat", "sub"}));

  // A folder given as the output is an error with the system's own words. The program does not put
  // a file inside it, as cp would.
  const StreamResult to_dir = run_without_terminal({kPack, "-o", "sub"}, "4\n", in(dir));
  EXPECT_EQ(to_dir.exit_code, 1);
  EXPECT_EQ(to_dir.err, "real48pack: sub: Is a directory\n");
}

// A user may replace only a file they could write, even in a folder where anyone may
// rename; the owner and group of a replaced file stay where the caller may keep them.
TEST(Pack, ReplacesOnlyWhatTheCallerMayWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
  const uid_t nobody = 65534;
  TempDir dir;
  // With the folder open to everyone the other user could make and rename files in it. A refusal
  // can therefore come only from the permissions of the file itself, which is what this test is
  // about.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string old = bytes_from_hex("81 00 00 00 00 00");
  ASSERT_TRUE(test_support::write_file(dir.file("root.dat"), old));
  ASSERT_EQ(chmod(dir.file("root.dat").c_str(), 0644), 0);
  // The same options as for the other runs, but the program runs under the other user's id. Only
  // the copy is changed, so later runs with in(dir) are root's again.
  StreamOptions as_nobody = in(dir);
  as_nobody.uid = nobody;
  const StreamResult refused = run_without_terminal({kPack, "-o", "root.dat"}, "2\n", as_nobody);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "real48pack: root.dat: Permission denied, not replaced\n");
  EXPECT_EQ(file_bytes(dir, "root.dat"), old);
  struct stat st;
  ASSERT_EQ(stat(dir.file("root.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"root.dat"})) << "no temporary file left";

  // A file of the user's own in the same folder is replaced; root replacing it keeps its owner.
  EXPECT_EQ(run_without_terminal({kPack, "-o", "own.dat"}, "3\n", as_nobody).exit_code, 0);
  ASSERT_EQ(stat(dir.file("own.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody);
  // A new file made by root belongs to root. For the owner and group to be the same after the
  // replacement, the program has to pass them on to the new file.
  EXPECT_EQ(run_without_terminal({kPack, "-o", "own.dat"}, "4\n", in(dir)).exit_code, 0);
  ASSERT_EQ(stat(dir.file("own.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody) << "root keeps the owner";
  EXPECT_EQ(st.st_gid, nobody) << "and the group";
  EXPECT_EQ(file_hex(dir, "own.dat"), "83 00 00 00 00 00");
}

// A symbolic link in a sticky folder that anyone may write (as /tmp is) is followed only when
// its owner is the caller or the folder's owner, as the kernel's protected_symlinks rule says,
// whatever the machine's setting: else a user could plant a link there that makes another
// user's -o replace any file that user may write.
TEST(DataTools, APlantedLinkInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the link another owner";
  const uid_t other = 65534;
  struct Case {
    mode_t folder_mode;
    uid_t folder_owner, link_owner;
    bool followed;
    const char* why;
  };
  // The caller is root, user 0. The first case is the one where all conditions meet: sticky bit,
  // writable by everyone, and a link that belongs neither to the caller nor to the folder's owner.
  // Each of the other cases takes away one of these conditions, and the link must then be
  // followed.
  const Case cases[] = {
      {01777, 0, other, false, "another user's link in a shared folder"},
      {01777, 0, 0, true, "the caller's own link"},
      {01777, other, other, true, "a link of the folder's owner"},
      {0777, 0, other, true, "a folder without the sticky bit"},
      {01775, 0, other, true, "a sticky folder that not everyone may write"},
  };
  const std::string old = "old\n";
  for (const Case& c : cases) {
    for (const bool pack : {true, false}) {
      SCOPED_TRACE(std::string(c.why) + (pack ? ", real48pack" : ", real48dump"));
      TempDir dir;
      ASSERT_TRUE(test_support::write_file(dir.file("target.txt"), old));
      ASSERT_TRUE(test_support::write_file(dir.file("a.dat"), bytes_from_hex("81 00 00 00 00 00")));
      ASSERT_EQ(mkdir(dir.file("shared").c_str(), 0700), 0);
      ASSERT_EQ(chown(dir.file("shared").c_str(), c.folder_owner, c.folder_owner), 0);
      ASSERT_EQ(chmod(dir.file("shared").c_str(), c.folder_mode), 0);
      ASSERT_EQ(symlink("../target.txt", dir.file("shared/out.dat").c_str()), 0);
      // lchown changes the owner of the link itself. chown would follow it and give away
      // target.txt instead, and the case would then test nothing.
      ASSERT_EQ(lchown(dir.file("shared/out.dat").c_str(), c.link_owner, c.link_owner), 0);
      // Both programs must keep the rule, though they write differently: one replaces the target
      // with a new file, the other writes into it. The checks after this look at target.txt for
      // either outcome.
      const StreamResult r = pack ? run_without_terminal({kPack, "-o", "shared/out.dat"}, "1\n", in(dir))
                                  : run_without_terminal({kDump, "-o", "shared/out.dat", "a.dat"}, "", in(dir));
      const std::string program = pack ? "real48pack" : "real48dump";
      if (c.followed) {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(file_bytes(dir, "target.txt"),
                  pack ? bytes_from_hex("81 00 00 00 00 00") : "0 0 81 00 00 00 00 00 1.0000000000E+00\n");
      } else {
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, program +
                             ": shared/out.dat: symbolic link of another user in a sticky world-writable "
                             "folder, not followed\n");
        EXPECT_EQ(file_bytes(dir, "target.txt"), old) << "the target untouched";
      }
      struct stat st;
      ASSERT_EQ(lstat(dir.file("shared/out.dat").c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
      EXPECT_EQ(files_in(dir), (std::set<std::string>{"a.dat", "shared", "target.txt"}));
    }
  }
}

// Shell command lines, each with what it prints and the files it leaves in its folder.
struct Script {
  std::string script;
  std::string out;
  // The exact set of names the script may leave in its folder. A temporary file that stays behind,
  // or a new file made in place of a descriptor, makes the comparison fail.
  std::set<std::string> files;
  const char* why;
};
// Nothing may arrive on standard error, so a script that expects a message sends it to standard
// output with 2>&1. The exit code is not checked here; a script prints it with echo $? where it
// matters.
void expect_scripts(const std::vector<Script>& cases) {
  for (const Script& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    const StreamResult r = shell(dir, c.script);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files_in(dir), c.files);
  }
}

// -o -, /dev/stdout and /dev/fd/N: through the descriptor as it stands, never a new file
// in the place of what the link shows.
TEST(Pack, OutputNamesThatAreDescriptors) {
  // In the append case link.dat is a second hard link to the log. Had the program replaced log.dat
  // by a new file, link.dat would still show just 78, the x. With the deleted file, the link under
  // /proc reads as a name with "(deleted)" after it; a program that opened that text as a path
  // would leave a stray file, and the empty set of names would catch it. In "2>&1 >/dev/null" the
  // order matters: standard error gets the pipe before standard output is thrown away.
  expect_scripts({
      {"echo 1 | $PACK -o /dev/stdout | od -An -tx1", " 81 00 00 00 00 00\n", {}, "into a pipe"},
      {"echo 1 | $PACK -o - | od -An -tx1", " 81 00 00 00 00 00\n", {}, "- is standard output"},
      {"printf x > log.dat; ln log.dat link.dat; echo 1 | $PACK -o /dev/stdout >> log.dat; od -An -tx1 "
       "link.dat",
       " 78 81 00 00 00 00 00\n",
       {"log.dat", "link.dat"},
       "appended to, the file and its other names kept"},
      {"exec 7> gone.dat; rm gone.dat; echo 1 | $PACK -o /dev/fd/7 && echo ok",
       "ok\n",
       {},
       "a deleted file: no stray file"},
      {"exec 7> gone.dat; rm gone.dat; echo 1 | $PACK -o /proc/self/fd/7 && echo ok",
       "ok\n",
       {},
       "/proc/self/fd/N as /dev/fd/N"},
      {"echo 1 | $PACK -o /dev/fd/9 2>&1; echo $?",
       "real48pack: /dev/fd/9: Bad file descriptor\n1\n",
       {},
       "a descriptor that is not open"},
      {"echo 1 | $PACK -o /dev/stderr 2>&1 >/dev/null | od -An -tx1",
       " 81 00 00 00 00 00\n",
       {},
       "standard error into a pipe"},
  });
}

// Every name that leads to a descriptor of the process, by its spelling or through links,
// writes through that descriptor: a log opened to append keeps its first byte, a pipe gets
// the output.
TEST(DataTools, EverySpellingOfADescriptorWritesThroughIt) {
  // The last two names are symbolic links made by the script below. The others reach descriptor 1
  // by doubled slashes, a dot or dot-dot component, or the thread's own folder in /proc, so a
  // plain comparison of the name with /dev/stdout would miss them.
  const char* const names[] = {"/dev//stdout", "/dev/./stdout", "/dev/fd//1", "/proc/thread-self/fd/1",
                               "/dev/../proc/self/fd/1", "to-stdout", "to-fd-3"};
  const std::string links = "echo 1 | $PACK > a.dat; ln -s /dev/stdout to-stdout; ln -s /dev/fd/3 to-fd-3; ";
  for (const char* name : names) {
    for (const bool pack : {true, false}) {
      SCOPED_TRACE(std::string(name) + (pack ? ", real48pack" : ", real48dump"));
      // The dump needs a file to read, so the shared preparation packs a.dat first. The pack gets
      // the number 2 to tell its record, 82, from the one in a.dat, 81.
      const std::string run =
          pack ? std::string("echo 2 | $PACK -o ") + name : std::string("$DUMP -o ") + name + " a.dat";
      const std::string line = "0 0 81 00 00 00 00 00 1.0000000000E+00\n";
      const std::string shown = pack ? " | od -An -tx1" : "";
      // "3>&1" comes after ">> log", so descriptor 3 is a copy of the one that appends, and
      // to-fd-3 has to end up in the same log. In the second script the shell connects the pipe
      // before it handles 3>&1, so descriptor 3 is the pipe there.
      expect_scripts({
          {links + "printf x > log; " + run + " >> log 3>&1; cat log" + shown,
           pack ? " 78 82 00 00 00 00 00\n" : "x" + line,
           {"a.dat", "log", "to-fd-3", "to-stdout"},
           "appended to, not emptied"},
          {links + run + " 3>&1 | cat" + shown,
           pack ? " 82 00 00 00 00 00\n" : line,
           {"a.dat", "to-fd-3", "to-stdout"},
           "into a pipe"},
      });
    }
  }
}

// real48dump's -o names a descriptor the same way: a log opened to append keeps its lines.
TEST(Dump, OutputNamesThatAreDescriptors) {
  const std::string line = "0 0 81 00 00 00 00 00 1.0000000000E+00\n";
  // On Linux, opening /dev/fd/7 opens the file behind it anew, and a truncating open would empty
  // the log. The line "old" must still come first, which shows that the program wrote through the
  // descriptor it was given.
  expect_scripts({
      {"echo 1 | $PACK > a.dat; echo old > log.txt; $DUMP -o /dev/stdout a.dat >> log.txt; cat log.txt",
       "old\n" + line,
       {"a.dat", "log.txt"},
       "appended to, not emptied"},
      {"echo 1 | $PACK > a.dat; echo old > log.txt; exec 7>> log.txt; $DUMP -o /dev/fd/7 a.dat; cat log.txt",
       "old\n" + line,
       {"a.dat", "log.txt"},
       "a descriptor opened to append"},
      {"echo 1 | $PACK > a.dat; echo old > log.txt; exec 7>> log.txt; $DUMP -o /proc/self/fd/7 a.dat; cat "
       "log.txt",
       "old\n" + line,
       {"a.dat", "log.txt"},
       "/proc/self/fd/N as /dev/fd/N"},
      {"echo 1 | $PACK > a.dat; $DUMP -o /dev/stderr a.dat 2>&1 >/dev/null | cat",
       line,
       {"a.dat"},
       "standard error into a pipe"},
      {"echo 1 | $PACK > a.dat; $DUMP -o /dev/fd/9 a.dat 2>&1; echo $?",
       "real48dump: /dev/fd/9: Bad file descriptor\n1\n",
       {"a.dat"},
       "a descriptor that is not open"},
  });
}

// Neither tool writes into a file it reads: -o FILE would empty the dump's input before it is
// read, and output appended to an input would be read again, without end.
TEST(DataTools, NoOutputIntoAFileBeingRead) {
  // The parts are the exit code, the message and the size in bytes: three records of 6 bytes are
  // 18, so the input is unchanged. The case with standard input gets a message that names "-"; its
  // sed puts a.dat there, so the same text serves both.
  const std::string refused = "1\nreal48dump: a.dat: input file is output file\n18\n";
  expect_scripts({
      {"seq 1 3 | $PACK > a.dat; $DUMP -o a.dat a.dat 2>&1; echo $?; wc -c < a.dat",
       "real48dump: a.dat: input file is output file\n1\n18\n",
       {"a.dat"},
       "-o FILE: not emptied"},
      {"seq 1 3 | $PACK > a.dat; ln -s a.dat link.dat; $DUMP -o link.dat a.dat 2>&1; echo $?",
       "real48dump: a.dat: input file is output file\n1\n",
       {"a.dat", "link.dat"},
       "-o FILE through a link"},
      {"seq 1 3 | $PACK > a.dat; $DUMP a.dat 2> err.txt >> a.dat; echo $?; cat err.txt; wc -c < a.dat",
       refused,
       {"a.dat", "err.txt"},
       "appended to"},
      {"seq 1 3 | $PACK > a.dat; $DUMP < a.dat 2> err.txt >> a.dat; echo $?; sed s/-/a.dat/ err.txt; wc -c < "
       "a.dat",
       refused,
       {"a.dat", "err.txt"},
       "standard input"},
      {"seq 1 3 > n.txt; $PACK n.txt 2> err.txt >> n.txt; echo $?; cat err.txt; wc -c < n.txt",
       "1\nreal48pack: n.txt: input file is output file\n6\n",
       {"n.txt", "err.txt"},
       "the pack through a descriptor"},
      {"seq 1 3 > n.txt; $PACK -o n.txt n.txt && od -An -tx1 -w18 n.txt",
       " 81 00 00 00 00 00 82 00 00 00 00 00 82 00 00 00 00 40\n",
       {"n.txt"},
       "the pack's -o FILE replaces its input only at the end"},
  });
}

// Names as long as a file system takes them: the temporary name fits too, and every byte of
// a name reaches the lines that carry it.
TEST(DataTools, LongNamesWhole) {
  TempDir dir;
  // 255 bytes is the longest name the usual Linux file systems take, so a temporary name made by
  // adding to it would be refused. With 248 bytes there are 7 left, too few for a longer addition,
  // so a name that is itself allowed can fail in the same way.
  const std::string longest(255, 'n'), shorter(248, 's');
  for (const std::string& name : {longest, shorter}) {
    const StreamResult r = run_without_terminal({kPack, "-o", name}, "1\n", in(dir));
    EXPECT_EQ(r.exit_code, 0) << name.size() << ": " << r.err;
    EXPECT_EQ(file_hex(dir, name.c_str()), "81 00 00 00 00 00");
  }
  // A path of 700 bytes, with a quote and a comma, in CSV and JSON Lines.
  std::string path = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c');
  // The whole path is far longer than 255 bytes, but each of its parts stays below that limit, so
  // the system accepts it.
  ASSERT_EQ(std::filesystem::create_directories(dir.file(path.c_str())), true);
  path.append("/").append(95, 'd').append("\",x.dat");
  ASSERT_TRUE(test_support::write_file(dir.file(path.c_str()), bytes_from_hex("81 00 00 00 00 00")));
  // The file is given twice because the name appears in the lines only when there are several
  // files.
  const StreamResult csv = run_without_terminal({kDump, "--csv", path, path}, "", in(dir));
  std::string quoted = path;
  // CSV puts a field with a comma or a quote between quotes and doubles a quote inside it; JSON
  // sets a backslash before it and leaves the comma alone. The path contains one quote, so one
  // replacement is enough in both forms.
  quoted.replace(quoted.find('"'), 1, "\"\"");
  const std::string csv_line = '"' + quoted + "\",0,0,81 00 00 00 00 00,1.0000000000E+00\n";
  EXPECT_EQ(csv.out, "file,record,offset,bytes,value\n" + csv_line + csv_line);
  const StreamResult json = run_without_terminal({kDump, "--jsonl", path, path}, "", in(dir));
  std::string escaped = path;
  escaped.replace(escaped.find('"'), 1, "\\\"");
  const std::string json_line =
      "{\"file\":\"" + escaped +
      "\",\"record\":0,\"offset\":0,\"bytes\":\"81 00 00 00 00 00\",\"value\":\"1.0000000000E+00\"}\n";
  EXPECT_EQ(json.out, json_line + json_line);
}

// ulimit -f: the write that goes past it fails with EFBIG, as any output that cannot be
// written, instead of a silent end by SIGXFSZ in the middle of a record.
TEST(DataTools, AFileSizeLimitIsAFailure) {
  TempDir dir;
  // The limit counts in blocks of 512 or 1024 bytes, depending on the shell. 1000 records are 6000
  // bytes, beyond one block either way. The limit is inherited by the programs the shell starts.
  const StreamResult pack = shell(dir, "ulimit -f 1; seq 1 1000 | $PACK -o big.dat");
  EXPECT_EQ(pack.exit_code, 1);
  EXPECT_EQ(pack.err, "real48pack: big.dat: File too large\n");
  EXPECT_TRUE(files_in(dir).empty()) << "no file, no temporary file";
  // The input is made before the limit is set, since it is larger than the limit itself. Packing
  // to /dev/stdout writes it through the shell's redirection.
  const StreamResult dump =
      shell(dir, "seq 1 1000 | $PACK -o /dev/stdout > in.dat; ulimit -f 1; $DUMP in.dat > out.txt");
  EXPECT_EQ(dump.exit_code, 1);
  EXPECT_EQ(dump.err, "real48dump: standard output: File too large\n");
}

// A closed standard stream stays closed: no file opened later takes its number, so a message
// never lands in an output file nor records in a file read as standard input, and reading or
// writing it fails as any other failed read or write does.
TEST(DataTools, ClosedStandardStreamsStayClosed) {
  struct Case {
    std::string script;
    std::string out;
    const char* why;
  };
  // A newly opened file gets the lowest free number. With 2>&- that would be 2 for the output
  // file, and a message for standard error would then land among the records. In "2>&1 >&-"
  // standard error is first made a copy of the captured output, and only then is standard output
  // closed, so the message still arrives. In the FIFO case x is not a number, so a message is due,
  // and the 0 counted in got shows that it did not go there.
  const Case cases[] = {
      {"$DUMP --csv -o out.csv a.dat missing.dat 2>&-; echo $?; cat out.csv",
       "1\nfile,record,offset,bytes,value\na.dat,0,0,81 00 00 00 00 00,1.0000000000E+00\n",
       "standard error closed: the message is lost, not written into the output"},
      {"$DUMP -o out.txt <&- 2>&1; echo $?", "real48dump: -: Bad file descriptor\n1\n",
       "standard input closed: a read of it fails"},
      {"$DUMP a.dat 2>&1 >&-; echo $?", "real48dump: standard output: Bad file descriptor\n1\n",
       "standard output closed: a write to it fails"},
      {"mkfifo f; cat f > got & echo x | $PACK -o f 2>&-; echo $?; wait; wc -c < got",
       "1\n0\n",
       "the pack's message is not written into an -o FIFO"},
      {"$PACK -o out.dat <&- 2>&1; echo $?; ls", "real48pack: -: Bad file descriptor\n1\na.dat\n",
       "the pack's standard input closed: no file made"},
      {"echo 1 | $PACK 2>&1 >&-; echo $?", "real48pack: standard output: Bad file descriptor\n1\n",
       "the pack's standard output closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    ASSERT_TRUE(test_support::write_file(dir.file("a.dat"), bytes_from_hex("81 00 00 00 00 00")));
    const StreamResult r = shell(dir, c.script);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(DataTools, AFullDiskIsAFailure) {
  TempDir dir;
  ASSERT_TRUE(test_support::write_file(dir.file("a.dat"), kSample.substr(0, 24)));
  // Every write to /dev/full fails with "no space left", so it stands in for a full disk without
  // filling one.
  const StreamResult dump = shell(dir, "$DUMP a.dat > /dev/full");
  EXPECT_EQ(dump.exit_code, 1);
  EXPECT_EQ(dump.err, "real48dump: standard output: No space left on device\n");
  const StreamResult pack = shell(dir, "echo 1 | $PACK -o /dev/full");
  EXPECT_EQ(pack.exit_code, 1) << "a device is written in place, and its failure reported";
  EXPECT_EQ(pack.err, "real48pack: /dev/full: No space left on device\n");
  const StreamResult to_stdout = shell(dir, "echo 1 | $PACK > /dev/full");
  EXPECT_EQ(to_stdout.exit_code, 1);
  EXPECT_EQ(to_stdout.err, "real48pack: standard output: No space left on device\n");
  // --help and --version too: a text that could not be written is not a success, said as the
  // console programs say it.
  for (const std::string program : {"real48dump", "real48pack"}) {
    for (const std::string option : {"--help", "--version"}) {
      const std::string tool = program == "real48dump" ? "$DUMP" : "$PACK";
      const StreamResult text = shell(dir, tool + " " + option + " > /dev/full");
      // 74 is EX_IOERR of sysexits.h, as 64 is EX_USAGE. Failures while records are written give 1
      // instead.
      EXPECT_EQ(text.exit_code, 74) << program << " " << option;
      EXPECT_EQ(text.err, program + ": write error: No space left on device\n") << program << " " << option;
    }
  }
}

// The pack is held in the middle of its work by a FIFO that gives two numbers and then nothing
// more. A signal at that point must take the temporary file away, leave the old output whole, and
// still end the process as that signal would.
TEST(Pack, AStopInTheMiddleLeavesNoTrace) {
  struct Case {
    bool by_key;
    int signal;
    const char* why;
  };
  // Every signal whose default action ends the process, a few of each kind.
  const Case cases[] = {{false, SIGTERM, "killed by SIGTERM"}, {true, SIGINT, "Ctrl-C on the terminal"},
                        {false, SIGIO, "SIGIO"},           {false, SIGPWR, "SIGPWR"},
                        {false, SIGRTMIN, "SIGRTMIN"},     {false, SIGRTMIN + 3, "SIGRTMIN+3"},
                        {false, SIGRTMAX, "SIGRTMAX"},     {false, SIGABRT, "SIGABRT"},
                        {false, SIGSEGV, "SIGSEGV"},       {false, SIGBUS, "SIGBUS"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    const std::string old = bytes_from_hex("81 00 00 00 00 00");
    ASSERT_TRUE(test_support::write_file(dir.file("out.dat"), old));
    ASSERT_EQ(mkfifo(dir.file("in.fifo").c_str(), 0600), 0);
    // Read and write, so the open does not wait for the program to open its end.
    const int feed = open(dir.file("in.fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    // Both lines are complete, so the program reads two good numbers and then waits. The
    // descriptor stays open on this side, so it does not see the end of its input and cannot
    // finish before the signal.
    ASSERT_EQ(write(feed, "1\n2\n", 4), 4);
    PtyOptions options;
    options.cwd = dir.path();
    auto s = PtySession::start({kPack, "-o", "out.dat", "in.fifo"}, options);
    ASSERT_TRUE(s);
    // The third name besides in.fifo and out.dat is the temporary file. A signal sent before it
    // exists would test nothing, so the test waits for it.
    ASSERT_TRUE(s->wait_until([&] { return files_in(dir).size() == 3; }, kDeadline)) << "the temporary file";
    // Typing the byte 03 lets the terminal send SIGINT to the programs in its foreground, as
    // Ctrl-C does for a user. The other signals are sent directly.
    if (c.by_key)
      s->type("\x03");
    else
      s->send_signal(c.signal);
    // This is the number a shell shows for such an end: SIGTERM is 15, so 143. A program could
    // also return 143 by itself, and the next check tells the two apart.
    EXPECT_EQ(s->wait_exit(kDeadline), 128 + c.signal);
    EXPECT_TRUE(s->exited_by_signal()) << "ends by the signal, as Unix tools do";
    close(feed);
    EXPECT_EQ(file_bytes(dir, "out.dat"), old);
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"in.fifo", "out.dat"}));
  }
}

TEST(Pack, RefusesToWriteRecordsToATerminal) {
  TempDir dir;
  // The program runs with its standard output on the pseudo-terminal and without arguments. It
  // must end by itself at once: if it read its input first, it would wait for keys until the
  // deadline.
  auto s = start_in(kPack, dir);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->wait_exit(kDeadline), 64);
  EXPECT_EQ(s->output(),
            "real48pack: standard output is a terminal: give -o FILE or redirect it (try 'real48pack "
            "--help')\r\n")
      << "one line; the terminal turns LF into CR LF";
  EXPECT_TRUE(files_in(dir).empty());
}

// A run that takes more than a second: input that pauses on a pipe.
TEST(DataTools, ProgressLineOnlyOnATerminal) {
  struct Case {
    std::string script;
    std::string line;
  };
  // The pause of 1.5 seconds takes the run past the one second after which the line appears. The
  // dump gets a.dat twice, 4 + 4 records, so a count of 8 shows that the line is drawn again after
  // the pause.
  const Case cases[] = {
      {"(echo 1; sleep 1.5; echo 2) | $PACK -o out.dat", "\rreal48pack: -: 2 records"},
      {"(cat a.dat; sleep 1.5; cat a.dat) | $DUMP > out.txt", "\rreal48dump: -: 8 records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TempDir dir;
    ASSERT_TRUE(test_support::write_file(dir.file("a.dat"), kSample.substr(0, 24)));
    PtyOptions options;
    options.cwd = dir.path();
    auto s = PtySession::start({"/bin/sh", "-c", "DUMP='" + kDump + "' PACK='" + kPack + "'; " + c.script},
                               options);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->wait_exit(kDeadline), 0);
    EXPECT_NE(s->output().find(c.line), std::string::npos) << s->output();
    EXPECT_EQ(s->row(0), "") << "the line is blanked at the end";
    EXPECT_EQ(s->cursor_col(), 0);

    // The same script without a terminal, in a fresh folder so that it does not meet the output of
    // the first run.
    TempDir quiet;
    ASSERT_TRUE(test_support::write_file(quiet.file("a.dat"), kSample.substr(0, 24)));
    const StreamResult r = shell(quiet, c.script);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "") << "no progress line when standard error is not a terminal";
  }
}

// On a narrow terminal the line is cut to the width: it never wraps, and nothing is left on
// the screen at the end. With the size known it shows how far the run has come.
TEST(DataTools, ProgressLineFitsANarrowTerminal) {
  struct Case {
    std::string script;
    std::string start;
    const char* why;
  };
  const Case cases[] = {
      {"(echo 1; sleep 1.5; echo 2) | $PACK -o out.dat", "\rreal48pack: -: 2 re", "a pipe: no total"},
      {"(echo 1; sleep 1.5; echo 2) > slow.fifo & $PACK -o out.dat slow.fifo; wait",
       "\rreal48pack: slow.fifo: ", "a FIFO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("slow.fifo").c_str(), 0600), 0);
    PtyOptions options;
    options.cwd = dir.path();
    // On 20 columns the text may take 19. A character in the last column could move the cursor to
    // the next line, and a carriage return would then no longer lead back to the start of the
    // progress line.
    options.cols = 20;
    auto s = PtySession::start({"/bin/sh", "-c", "DUMP='" + kDump + "' PACK='" + kPack + "'; " + c.script},
                               options);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->wait_exit(kDeadline), 0);
    const std::string out = s->output();
    // Searches for the carriage return and the first 18 characters after it, which fit on the line
    // even when it is cut.
    const std::size_t at = out.find(c.start.substr(0, 19));
    ASSERT_NE(at, std::string::npos) << out;
    // The line ends where the next carriage return starts another one. If none follows, npos makes
    // the difference huge and the check fails, as it should: the line would not have been cleared.
    const std::size_t end = out.find('\r', at + 1);
    EXPECT_LE(end - at - 1, 19u) << "one column short of the width: " << out.substr(at, end - at);
    expect_screen(*s, {});
  }
  // A regular file: the percent, the rate and the time left (the run is slowed by a pipe
  // that the dump writes into and a reader that sleeps first).
  TempDir dir;
  // 200,000 records give lines of at least 39 bytes, more than 7 MB in total. That is far more
  // than a pipe holds, so the dump stands still until the reader wakes up, and the run lasts long
  // enough for the progress line.
  ASSERT_TRUE(test_support::write_file(dir.file("big.dat"), std::string(6 * 200'000, '\0')));
  PtyOptions options;
  options.cwd = dir.path();
  auto s =
      PtySession::start({"/bin/sh", "-c", "'" + kDump + "' big.dat | (sleep 1.5; cat > /dev/null)"}, options);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->wait_exit(kDeadline), 0);
  const std::string out = s->output();
  EXPECT_NE(out.find("\rreal48dump: big.dat: "), std::string::npos) << out;
  EXPECT_NE(out.find("%, "), std::string::npos) << out;
  EXPECT_NE(out.find(" records/s, "), std::string::npos) << out;
  EXPECT_NE(out.find(" left"), std::string::npos) << out;
  expect_screen(*s, {});
}

// Under --skip the percent and the time left are those of the slice: the skipped half of
// the file is not work done. The first line comes while the slow reader has taken nothing,
// a block or two into the slice.
TEST(DataTools, ProgressOfASliceLeavesOutTheSkippedRecords) {
  TempDir dir;
  // Half of the 400,000 records are skipped. A percentage of the whole file would start at 50, one
  // of the slice starts near 0, so a first figure below 50 tells them apart.
  ASSERT_TRUE(test_support::write_file(dir.file("big.dat"), std::string(6 * 400'000, '\0')));
  PtyOptions options;
  options.cwd = dir.path();
  auto s = PtySession::start(
      {"/bin/sh", "-c", "'" + kDump + "' -s 200000 big.dat | (sleep 1.5; cat > /dev/null)"}, options);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->wait_exit(kDeadline), 0);
  const std::string out = s->output();
  std::smatch m;
  // regex_search returns the leftmost match, so this is the first progress line with a percentage.
  ASSERT_TRUE(std::regex_search(out, m, std::regex("\rreal48dump: big\\.dat: [0-9]+ records, ([0-9]+)%")))
      << out;
  EXPECT_LT(std::stoi(m[1]), 50) << out;
}

std::string random_records(std::size_t count, std::uint64_t seed) {
  // The standard fixes the sequence of this generator for a given seed, so the records are the
  // same in each run and a failing record number can be looked up again.
  std::mt19937_64 random(seed);
  std::string data(count * 6, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    // One number of 64 bits fills one record: its lowest byte becomes the first byte, the
    // exponent, and the top 16 bits are not used.
    const std::uint64_t bits = random();
    for (int b = 0; b < 6; ++b)
      data[6 * i + static_cast<std::size_t>(b)] = static_cast<char>(bits >> (8 * b));
  }
  return data;
}

TEST(DataTools, DoubleTextGivesBackEveryRecord) {
  TempDir dir;
  const std::size_t count = 1'000'000;
  const std::string data = random_records(count, 48);
  ASSERT_TRUE(test_support::write_file(dir.file("random.dat"), data));
  // Split at blanks, a line has the record number, the offset and six bytes before the value,
  // which makes the value field 9. The pipeline's exit code is that of the pack, and a dump that
  // failed midway shows up in the size check below.
  const StreamResult r = shell(
      dir, "$DUMP --format=double random.dat | cut -d' ' -f9 | $PACK --parse=double -o back.dat", kLongRun);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string back = file_bytes(dir, "back.dat");
  // This must come before the loop: substr throws when its start lies past the end of a shorter
  // result.
  ASSERT_EQ(back.size(), data.size());
  std::size_t zeros = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string record = data.substr(6 * i, 6), returned = back.substr(6 * i, 6);
    // An exponent byte of 0 means zero whatever the other five bytes hold. The dump prints 0 or -0
    // for it, and the pack writes six zero bytes, so these records cannot come back as they were.
    // About one in 256 is such a record, some 3,900 of the million.
    if (record[0] == 0) {
      ++zeros;
      ASSERT_EQ(hex_text(returned), "00 00 00 00 00 00") << "record " << i;
    } else {
      ASSERT_EQ(hex_text(returned), hex_text(record)) << "record " << i;
    }
  }
  EXPECT_GT(zeros, 0u) << "the sample holds zero patterns";
}

TEST(DataTools, LegacyPackThroughDoubleTextGivesTheSameBytes) {
  TempDir dir;
  std::mt19937_64 random(12);
  std::string text;
  for (int i = 0; i < 300'000; ++i) {
    // 1 to 15 digits, exponents that keep every value inside the range, some negative.
    const int digits = 1 + static_cast<int>(random() % 15);
    if (random() % 2) text += '-';
    for (int d = 0; d < digits; ++d) {
      text += static_cast<char>('0' + random() % 10);
      // The point can follow only the first digit, and also when that digit is the only one, so
      // forms such as "5.e3" are part of the sample. The generator is asked a second time for the
      // first digit alone; a change in the order of these calls changes all numbers after it.
      if (d == 0 && random() % 2) text += '.';
    }
    text += 'e' + std::to_string(static_cast<int>(random() % 40) - 20) + '\n';
  }
  ASSERT_TRUE(test_support::write_file(dir.file("numbers.txt"), text));
  // In CSV the six bytes are a single column, so the value is column 4, and tail drops the header
  // line. The && starts the dump only after first.dat is complete and in its place.
  const StreamResult r = shell(dir,
                               "$PACK numbers.txt -o first.dat && $DUMP --format=double --csv first.dat | "
                               "tail -n +2 | cut -d, -f4 | $PACK --parse=double -o second.dat",
                               kLongRun);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string first = file_bytes(dir, "first.dat");
  // Checked first because two files that could not be read would compare equal in the next line.
  EXPECT_EQ(first.size(), 300'000u * 6);
  // EXPECT_TRUE instead of EXPECT_EQ: a failure would otherwise print both files, 1.8 MB of binary
  // data each.
  EXPECT_TRUE(first == file_bytes(dir, "second.dat"));
}

}  // namespace
}  // namespace e2e
