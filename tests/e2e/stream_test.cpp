// SPDX-License-Identifier: MIT
// The programs with no terminal at all, as a script runs them: the console is the standard
// streams. Input is data (no editing key acts on it, a line ends at LF, any length), the
// echo makes the transcript, every line ends with LF alone, and a failed write of standard
// output is a run-time error.
#include "tests/e2e/e2e_support.h"

#include "host/error_numbers.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace e2e {
namespace {

using test_support::run_without_terminal;
using test_support::StreamOptions;

StreamOptions in(const TempDir& dir, std::optional<uid_t> uid = std::nullopt) {
  StreamOptions options;
  options.cwd = dir.path();
  options.uid = uid;
  return options;
}

std::string zeros(std::size_t count) { return std::string(count, '0'); }

// Where standard output goes in a run whose output fails, or is not looked at.
enum class Output { full_disk, closed_pipe, discarded };

// Runs the program in a session of its own (no terminal), input from a pipe, output to
// /dev/full or to a pipe whose reader has gone, SIGPIPE ignored, and files no larger than
// `file_size_limit` bytes (RLIMIT_FSIZE); its exit code or -1. Standard error goes to
// `error_output` when given (a pipe: a few lines at most), to /dev/null otherwise.
int run_with_failing_output(const std::string& program, const TempDir& dir, const std::string& input,
                            Output output, rlim_t file_size_limit = RLIM_INFINITY,
                            std::string* error_output = nullptr) {
  int in_pipe[2];
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return -1;
  close(out_pipe[0]);  // nobody will ever read
  if (write(in_pipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return -1;
  close(in_pipe[1]);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    signal(SIGPIPE, SIG_IGN);
    const rlimit limit{file_size_limit, file_size_limit};
    if (file_size_limit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(123);
    const int out = output == Output::full_disk   ? open("/dev/full", O_WRONLY)
                    : output == Output::discarded ? open("/dev/null", O_WRONLY)
                                                  : out_pipe[1];
    const int null = open("/dev/null", O_WRONLY);
    if (out < 0 || null < 0 || chdir(dir.path().c_str()) != 0) _exit(121);
    dup2(in_pipe[0], 0);
    dup2(out, 1);
    dup2(error_output != nullptr ? err_pipe[1] : null, 2);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(122);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  char text[256];
  const ssize_t got = read(err_pipe[0], text, sizeof text);
  close(err_pipe[0]);
  if (error_output != nullptr)
    *error_output = got > 0 ? std::string(text, static_cast<std::size_t>(got)) : "";
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#ifdef REAL48WRITE
const std::string kWriter = REAL48WRITE;
const std::string kPrompt = "Enter a real value: ";
const std::string kWrote = "Wrote ";

struct WriterCase {
  std::string input;
  int code;
  std::string transcript;  // everything on standard output
  const char* record;      // Real48.in afterwards; nullptr: not there
  const char* why;
};

void expect_writer_rows(const std::vector<WriterCase>& cases, const char* old_file = nullptr) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    if (old_file != nullptr) {
      ASSERT_TRUE(test_support::write_file(dir.file("Real48.in"), bytes_from_hex(old_file)));
    }
    const auto r = run_without_terminal({kWriter}, c.input, in(dir));
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, c.transcript);
    EXPECT_EQ(r.err, "");
    if (c.record != nullptr) {
      EXPECT_EQ(file_hex(dir, "Real48.in"), c.record);
    } else {
      EXPECT_TRUE(files_in(dir).empty());
    }
  }
}

std::string wrote(const char* value) { return kWrote + value + " to Real48.in.\n"; }

TEST(WriterWithoutTerminal, InputIsDataAndTheTranscriptIsLinuxText) {
  const std::string blanks_120(120, ' ');
  const std::string long_zeros = "0." + zeros(56) + "1234e50";
  const std::string token_4096 = zeros(4094) + "15";
  expect_writer_rows({
      {"1.5\n", 0, kPrompt + "1.5\n" + wrote(" 1.5000000000E+00"), "81 00 00 00 00 40",
       "a line to each LF; the echo is the transcript"},
      {"1.5\r\n", 0, kPrompt + "1.5\n" + wrote(" 1.5000000000E+00"), "81 00 00 00 00 40",
       "CR LF: the CR just before the LF is dropped"},
      {"1.5", 0, kPrompt + "1.5\n" + wrote(" 1.5000000000E+00"), "81 00 00 00 00 40",
       "the end of the input ends the line"},
      {"\n  \n-2.5 rest\n", 0, kPrompt + "\n  \n-2.5 rest\n" + wrote("-2.5000000000E+00"),
       "82 00 00 00 00 A0", "empty and blank lines read on, the rest of the line thrown away"},
      {"1\t2\n", 0, kPrompt + "1\t2\n" + wrote(" 1.0000000000E+00"), "81 00 00 00 00 00",
       "a Tab is a blank, not an ignored key: 1, like 1 2"},
      {"12\x13"
       "5\n",
       0,
       kPrompt +
           "12\x13"
           "5\n" +
           wrote(" 1.2000000000E+01"),
       "84 00 00 00 00 40", "Ctrl-S erases nothing: a control byte ends the token"},
      {"\x1b"
       "7\n",
       0,
       kPrompt +
           "\x1b"
           "7\n" +
           wrote(" 7.0000000000E+00"),
       "83 00 00 00 00 60", "Esc erases nothing"},
      {"\x1a 7\n", 0, kPrompt + "\x1a 7\n" + wrote(" 7.0000000000E+00"), "83 00 00 00 00 60",
       "a 26 is a blank: never an empty token stored as 0"},
      {"1\r2\n", 0, kPrompt + "1\r2\n" + wrote(" 1.0000000000E+00"), "81 00 00 00 00 00",
       "a CR inside the line is a byte of it"},
      {blanks_120 + "1234567\n", 0, kPrompt + blanks_120 + "1234567\n" + wrote(" 1.2345670000E+06"),
       "95 00 00 38 B4 16", "a line longer than a terminal's: 120 blanks, then the number whole"},
      {std::string(125, ' ') + "1\r\n", 0,
       kPrompt + std::string(125, ' ') + "1\n" + wrote(" 1.0000000000E+00"), "81 00 00 00 00 00",
       "CR LF where the 128-byte buffer ends: still one line end"},
      {std::string(126, ' ') + "2\r\n", 0,
       kPrompt + std::string(126, ' ') + "2\n" + wrote(" 2.0000000000E+00"), "82 00 00 00 00 00",
       "CR LF just past the buffer's end"},
      {std::string(125, ' ') + "\r3\n", 0,
       kPrompt + std::string(125, ' ') + "\r3\n" + wrote(" 3.0000000000E+00"), "82 00 00 00 00 40",
       "a CR inside the line at the buffer's end"},
      {zeros(63) + "15\n", 0, kPrompt + zeros(63) + "15\n" + wrote(" 1.5000000000E+01"), "84 00 00 00 00 70",
       "63 zeros and 15: the token is never cut at 64"},
      {long_zeros + "\n", 0, kPrompt + long_zeros + "\n" + wrote(" 1.2340000000E-07"), "6A 12 08 EF 7F 04",
       "0. and 56 zeros before 1234e50: converted whole"},
      {token_4096 + "\n", 0, kPrompt + token_4096 + "\n" + wrote(" 1.5000000000E+01"), "84 00 00 00 00 70",
       "a token of 4,096 bytes is converted whole"},
  });
}

TEST(WriterWithoutTerminal, NoNumberOrABadOneIsARunTimeError) {
  const std::string token_4097 = zeros(4095) + "15";
  expect_writer_rows({
      {"", 100, kPrompt + "\nRuntime error 100 at 0000:0090.\n", nullptr,
       "no input: the end of the input ends the prompt's line"},
      {"\n   \n", 100, kPrompt + "\n   \nRuntime error 100 at 0000:0090.\n", nullptr, "blank lines only"},
      {"abc\n", 106, kPrompt + "abc\nRuntime error 106 at 0000:0090.\n", nullptr, "not a number"},
      {token_4097 + "\n", 106, kPrompt + token_4097 + "\nRuntime error 106 at 0000:0090.\n", nullptr,
       "a token of 4,097 bytes is 106, never a cut"},
      {"0." + zeros(4093) + "x\n", 106, kPrompt + "0." + zeros(4093) + "x\nRuntime error 106 at 0000:0090.\n",
       nullptr, "a long token that is malformed"},
  });
}

// What the writer does not use stays for whoever reads its standard input next: a pipe is
// read one byte at a time, a regular file in blocks with its offset moved back to just after
// the line taken, so `(real48write; cat) < file` gives cat exactly the bytes after the line.
TEST(WriterWithoutTerminal, TheRestOfTheInputStaysForTheNextReader) {
  const std::string rest = "next line\n" + std::string(9000, 'x') + "\nlast";
  struct Row {
    std::string line;
    int code;
    std::string transcript;
  };
  const Row rows[] = {
      {"  1.5  \r\n", 0, kPrompt + "  1.5  \n" + wrote(" 1.5000000000E+00")},
      {zeros(4094) + "15\n", 0, kPrompt + zeros(4094) + "15\n" + wrote(" 1.5000000000E+01")},
      {"abc\n", 106, kPrompt + "abc\nRuntime error 106 at 0000:0090.\n"},
  };
  for (const Row& row : rows) {
    for (const bool from_file : {false, true}) {
      SCOPED_TRACE(std::string(from_file ? "regular file: " : "pipe: ") + row.line.substr(0, 8));
      TempDir dir;
      ASSERT_TRUE(test_support::write_file(dir.file("input"), row.line + rest));
      // The pipe case writes the whole input into a pipe of 64 KiB: it never fills.
      const std::string script = from_file ? "(\"$0\"; cat) < input" : "\"$0\"; cat";
      const auto r =
          run_without_terminal({"/bin/sh", "-c", script, kWriter}, from_file ? "" : row.line + rest, in(dir));
      EXPECT_EQ(r.exit_code, 0) << "the exit code of cat";
      EXPECT_EQ(r.out, row.transcript + rest);
    }
  }
}

TEST(WriterWithoutTerminal, TheOldFileStaysUntilTheNewRecordIsInPlace) {
  const char* sixty =
      "5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A "
      "5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A";
  expect_writer_rows({{"2\n", 0, kPrompt + "2\n" + wrote(" 2.0000000000E+00"), "82 00 00 00 00 00",
                       "a file of 60 bytes is exactly 6 after success"}},
                     sixty);
  expect_writer_rows({{"3.5x\n", 106, kPrompt + "3.5x\nRuntime error 106 at 0000:0090.\n",
                       "7D CD CC CC CC 4C", "a bad number leaves the old file untouched"}},
                     "7D CD CC CC CC 4C");
}

// Under a file-size limit of 5 bytes the record's write stops one byte short: the five bytes
// it moved are put back, so the old value is still the file's first record, byte for byte.
TEST(WriterWithoutTerminal, AShortWriteUnderTheFileSizeLimitPutsTheOldRecordBack) {
  TempDir dir;
  ASSERT_TRUE(test_support::write_file(dir.file("Real48.in"), bytes_from_hex("81 00 00 00 00 00")));
  // Output to a pipe: the limit holds for regular files only.
  EXPECT_EQ(run_with_failing_output(kWriter, dir, "3\n", Output::discarded, 5), 101);
  EXPECT_EQ(file_hex(dir, "Real48.in"), "81 00 00 00 00 00");
}

// The name and number of the first system call after the record's write, counted among the
// calls of that name (strace's when=), from a trace of one whole run.
struct CallAfterWrite {
  std::string name;
  int nth = 0;
};

CallAfterWrite call_after_record_write(const std::string& trace) {
  std::istringstream lines(trace);
  std::string line;
  std::string fd;
  bool written = false;
  std::map<std::string, int> counts;
  while (std::getline(lines, line)) {
    const auto paren = line.find('(');
    if (paren == std::string::npos) continue;
    const std::string name = line.substr(0, paren);
    ++counts[name];
    const std::string args = line.substr(paren + 1);
    if (fd.empty() && name == "openat" && line.find("\"Real48.in\"") != std::string::npos) {
      fd = line.substr(line.rfind("= ") + 2);
    } else if (!fd.empty() && args.rfind(fd + ",", 0) == 0) {
      if (written) return {name, counts[name]};
      written = name == "write";
    }
  }
  return {};
}

// A run killed (SIGKILL) after its write and before its close: the file holds the new record
// alone, not the new one in front of the nine old ones. strace stops the run at the first
// system call after the record's write.
TEST(WriterWithoutTerminal, AKillBetweenWriteAndCloseLeavesTheNewRecordAlone) {
  const std::string strace = "/usr/bin/strace";
  if (access(strace.c_str(), X_OK) != 0) GTEST_SKIP() << "needs strace (Debian: strace)";
  const std::string ten_records(60, '\x5A');
  TempDir traced;
  ASSERT_TRUE(test_support::write_file(traced.file("Real48.in"), ten_records));
  const std::string trace_file = traced.file("trace");
  const auto whole = run_without_terminal({strace, "-o", trace_file, kWriter}, "3\n", in(traced));
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  std::ifstream trace_stream(trace_file);
  const std::string trace((std::istreambuf_iterator<char>(trace_stream)), std::istreambuf_iterator<char>());
  const CallAfterWrite stop = call_after_record_write(trace);
  ASSERT_FALSE(stop.name.empty()) << trace;

  TempDir dir;
  ASSERT_TRUE(test_support::write_file(dir.file("Real48.in"), ten_records));
  const std::string inject = stop.name + ":signal=KILL:when=" + std::to_string(stop.nth);
  const auto killed = run_without_terminal(
      {strace, "-o", "/dev/null", "-e", "trace=" + stop.name, "-e", "inject=" + inject, kWriter}, "3\n",
      in(dir));
  EXPECT_EQ(killed.exit_code, 128 + SIGKILL) << "stopped at " << inject;
  EXPECT_EQ(killed.out, kPrompt + "3\n");
  EXPECT_EQ(file_hex(dir, "Real48.in"), "82 00 00 00 00 40");
}

// Read-only is the file's mode, for root as for anyone: the same row for both.
TEST(WriterWithoutTerminal, ReadOnlyFileOrFifoWithoutReaderIsNotCreated) {
  std::vector<std::optional<uid_t>> users = {std::nullopt};
  if (auto uid = test_support::unprivileged_uid()) users.push_back(uid);
  for (const auto& uid : users) {
    SCOPED_TRACE(uid ? "an unprivileged user" : "the test's own user (root here)");
    TempDir dir;
    ASSERT_TRUE(test_support::write_file(dir.file("Real48.in"), "old"));
    ASSERT_EQ(chmod(dir.file("Real48.in").c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const auto r = run_without_terminal({kWriter}, "1.5\n", in(dir, uid));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kPrompt + "1.5\nError while creating the file: Real48.in\n");
    EXPECT_EQ(test_support::read_file(dir.file("Real48.in")), "old");
  }
  {
    SCOPED_TRACE("a FIFO that nobody reads");
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("Real48.in").c_str(), 0644), 0);
    const auto r = run_without_terminal({kWriter}, "2\n", in(dir));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kPrompt + "2\nError while creating the file: Real48.in\n");
  }
}

TEST(WriterWithoutTerminal, LostOutputIsARunTimeError) {
  struct Case {
    Output output;
    int code;
    const char* why;
  };
  const Case cases[] = {
      {Output::full_disk, 101, "standard output on a full disk: the prompt's check fires"},
      {Output::closed_pipe, 160, "a pipe nobody reads, SIGPIPE ignored: write fault"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    std::string error_output;
    EXPECT_EQ(run_with_failing_output(kWriter, dir, "2\n", c.output, RLIM_INFINITY, &error_output), c.code);
    EXPECT_TRUE(files_in(dir).empty()) << "the run ended before the create";
    // The report cannot reach standard output: the same line on standard error.
    EXPECT_EQ(error_output, "Runtime error " + std::to_string(c.code) + " at 0000:0071.\n");
  }
}
#endif

// --version as GNU tools give it, the same four lines in every program of the package.
std::string version_text(const std::string& name) {
  return name +
         " (real48tools) 1.0.0\n"
         "Copyright (C) 2026 the real48tools authors.\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

// Only --help and --version, alone, are taken; anything else stops the run with 64 before
// it touches a file or reads a byte.
TEST(CommandLine, OnlyHelpOrVersionAlone) {
  std::vector<std::string> programs;
#ifdef REAL48WRITE
  programs.push_back(REAL48WRITE);
#endif
#ifdef REAL48READ
  programs.push_back(REAL48READ);
#endif
  for (const auto& program : programs) {
    const std::string name = std::filesystem::path(program).filename();
    const auto unexpected = [&name](const std::string& argument) {
      return name + ": unexpected argument '" + argument + "' (try '" + name + " --help')\n";
    };
    struct Case {
      std::vector<std::string> arguments;
      int code;
      std::string out_start;  // standard output begins so
      std::string err;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: " + name + "\n", ""},
        {{"--version"}, 0, version_text(name), ""},
        {{"--he"}, 0, "Usage: " + name + "\n", ""},
        {{"--h"}, 0, "Usage: " + name + "\n", ""},
        {{"--vers"}, 0, version_text(name), ""},
        {{"--helpx"}, 64, "", unexpected("--helpx")},
        {{"--help=1"}, 64, "", unexpected("--help=1")},
        {{"--he", "x"}, 64, "", unexpected("x")},
        {{"other.dat"}, 64, "", unexpected("other.dat")},
        {{"-"}, 64, "", unexpected("-")},
        {{"--"}, 64, "", unexpected("--")},
        {{""}, 64, "", unexpected("")},
        {{"-h"}, 64, "", unexpected("-h")},
        {{"--help", "x"}, 64, "", unexpected("x")},
        {{"Real48.out", "--version"}, 64, "", unexpected("Real48.out")},
        {{"a\x1b[2Jb"}, 64, "", unexpected("a?[2Jb")},
    };
    for (const auto& c : cases) {
      std::string shown = name;
      for (const auto& a : c.arguments) shown += " '" + a + "'";
      SCOPED_TRACE(shown);
      TempDir dir;
      ASSERT_TRUE(test_support::write_file(dir.file("Real48.in"), "old"));
      ASSERT_TRUE(test_support::write_file(dir.file("Real48.out"), bytes_from_hex("81 00 00 00 00 00")));
      std::vector<std::string> argv = {program};
      argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
      const auto r = run_without_terminal(argv, "1.5\n", in(dir));
      EXPECT_EQ(r.exit_code, c.code);
      EXPECT_TRUE(r.out.starts_with(c.out_start)) << r.out;
      if (c.out_start == version_text(name)) {
        EXPECT_EQ(r.out, c.out_start) << "the version text is the whole output";
      }
      std::istringstream lines(r.out);
      for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << "wider than a terminal: " << line;
      }
      if (c.code != 0) {
        EXPECT_EQ(r.out, "");
      }
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(test_support::read_file(dir.file("Real48.in")), "old");
      EXPECT_EQ(files_in(dir), (std::set<std::string>{"Real48.in", "Real48.out"}));
    }
  }
}

// A text asked for and not written is not a success: a script must learn that it got nothing.
// The exit codes a text lists: each number, and each range "150-162" (help) or
// "150\(en162" (page), of the lines of its exit status section.
std::set<int> listed_codes(const std::string& text, const std::string& section_start,
                           const std::string& section_end, const std::regex& entry) {
  std::set<int> codes;
  const auto start = text.find(section_start);
  if (start == std::string::npos) return codes;
  const auto end = text.find(section_end, start + section_start.size());
  std::istringstream lines(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (!std::regex_search(line, match, entry)) continue;
    const int first = std::stoi(match[1]);
    const int last = match[2].matched ? std::stoi(match[2]) : first;
    for (int code = first; code <= last; ++code) codes.insert(code);
  }
  return codes;
}

// Every exit code of host/error_numbers.h that a program can meet is in its --help text and
// in its manual page's EXIT STATUS; real48read reads no number, so it never meets 106.
TEST(CommandLine, HelpAndPagesListEveryExitCode) {
  struct Program {
    std::string path;
    std::set<int> never_met;
  };
  std::vector<Program> programs;
#ifdef REAL48WRITE
  programs.push_back({REAL48WRITE, {}});
#endif
#ifdef REAL48READ
  programs.push_back({REAL48READ, {host::error_numbers::error_invalid_number}});
#endif
  // The folder from the build, not from __FILE__, which a package build maps to a relative
  // name (-ffile-prefix-map, for reproducible builds).
  const std::filesystem::path pages = R48_MAN_DIR;
  for (const auto& program : programs) {
    const std::string name = std::filesystem::path(program.path).filename();
    SCOPED_TRACE(name);
    TempDir dir;
    const auto help = run_without_terminal({program.path, "--help"}, "", in(dir));
    const std::set<int> in_help =
        listed_codes(help.out, "Exit status:", "\n\n", std::regex("^  ([0-9]+)(?:-([0-9]+))?  "));
    std::ifstream page_stream(pages / (name + ".1"));
    const std::string page((std::istreambuf_iterator<char>(page_stream)), std::istreambuf_iterator<char>());
    const std::set<int> in_page =
        listed_codes(page, ".SH EXIT STATUS", "\n.SH ", std::regex("^\\.B ([0-9]+)(?:\\\\\\(en([0-9]+))?$"));
    ASSERT_FALSE(in_help.empty()) << help.out;
    ASSERT_FALSE(in_page.empty()) << page;
    for (const std::uint16_t code : host::error_numbers::exit_numbers) {
      if (program.never_met.count(code) != 0) continue;
      EXPECT_EQ(in_help.count(code), 1u) << "--help does not list " << code;
      EXPECT_EQ(in_page.count(code), 1u) << name << "(1) does not list " << code;
    }
  }
}

TEST(CommandLine, HelpOrVersionNotWrittenIsAFailure) {
  std::vector<std::string> programs;
#ifdef REAL48WRITE
  programs.push_back(REAL48WRITE);
#endif
#ifdef REAL48READ
  programs.push_back(REAL48READ);
#endif
  for (const auto& program : programs) {
    const std::string name = std::filesystem::path(program).filename();
    struct Lost {
      const char* redirection;
      const char* reason;
    } const losses[] = {{"> /dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}};
    for (const char* option : {"--help", "--version"}) {
      for (const Lost& lost : losses) {
        SCOPED_TRACE(name + " " + option + " " + lost.redirection);
        TempDir dir;
        const auto r = run_without_terminal(
            {"/bin/sh", "-c", std::string("\"$0\" \"$1\" ") + lost.redirection, program, option}, "",
            in(dir));
        EXPECT_EQ(r.exit_code, 74);
        EXPECT_EQ(r.err, name + ": write error: " + lost.reason + "\n");
        EXPECT_TRUE(files_in(dir).empty());
      }
    }
  }
}

#if defined(REAL48WRITE) && defined(REAL48READ)
// A reader in a loop beside a writer in a loop, Real48.out a link to Real48.in: each read
// finds the old record or the new one, never an empty or short file (100). Bounded by the
// number of rounds.
TEST(WriterBesideReader, TheReaderNeverFindsTheFileShort) {
  constexpr int rounds = 150;
  TempDir dir;
  ASSERT_TRUE(test_support::write_file(dir.file("Real48.in"), bytes_from_hex("81 00 00 00 00 00")));
  ASSERT_EQ(link(dir.file("Real48.in").c_str(), dir.file("Real48.out").c_str()), 0);
  const pid_t writers = fork();
  if (writers == 0) {
    for (int i = 0; i < rounds; ++i) {
      const std::string value = std::to_string(i % 7 + 1) + "\n";
      if (run_with_failing_output(REAL48WRITE, dir, value, Output::discarded) != 0) _exit(1);
    }
    _exit(0);
  }
  ASSERT_GT(writers, 0);
  int short_reads = 0;
  int other_failures = 0;
  for (int i = 0; i < rounds; ++i) {
    const int code = run_with_failing_output(REAL48READ, dir, "", Output::discarded);
    short_reads += code == 100;
    other_failures += code != 0 && code != 100;
  }
  int status = 0;
  ASSERT_EQ(waitpid(writers, &status, 0), writers);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "every write succeeded";
  EXPECT_EQ(short_reads, 0);
  EXPECT_EQ(other_failures, 0);
  EXPECT_EQ(std::filesystem::file_size(dir.file("Real48.out")), 6u);
}
#endif

#ifdef REAL48READ
const std::string kReader = REAL48READ;
const std::string kOpening = "Opening Real48.out for read.\n";
const std::string kUnable = "Unable to open Real48.out for read!\n";

TEST(ReaderWithoutTerminal, WritesToStandardOutput) {
  struct Case {
    const char* file;  // nullptr: no file
    int code;
    std::string transcript;
    const char* why;
  };
  const Case cases[] = {
      {"7D CD CC CC CC 4C", 0, kOpening + "Value read from Real48.out was  1.0000000000E-01.\n",
       "the main path"},
      {nullptr, 0, kOpening + kUnable, "no file"},
      {"", 100, kOpening + "Runtime error 100 at 0000:0105.\n", "empty file"},
      {"81 00 00 00", 100, kOpening + "Runtime error 100 at 0000:0105.\n", "short file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    if (c.file) {
      ASSERT_TRUE(test_support::write_file(dir.file("Real48.out"), bytes_from_hex(c.file)));
    }
    // Input is never read: what stands on standard input stays there.
    auto r = run_without_terminal({kReader}, "", in(dir));
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, c.transcript);
    EXPECT_EQ(r.err, "");
  }
}

TEST(ReaderWithoutTerminal, ReadOnlyFileIsRefusedForEveryUser) {
  std::vector<std::optional<uid_t>> users = {std::nullopt};
  if (auto uid = test_support::unprivileged_uid()) users.push_back(uid);
  for (const auto& uid : users) {
    SCOPED_TRACE(uid ? "an unprivileged user" : "the test's own user (root here)");
    TempDir dir;
    ASSERT_TRUE(test_support::write_file(dir.file("Real48.out"), bytes_from_hex("81 00 00 00 00 00")));
    ASSERT_EQ(chmod(dir.file("Real48.out").c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const auto r = run_without_terminal({kReader}, "", in(dir, uid));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kOpening + kUnable);
  }
}

TEST(ReaderWithoutTerminal, LostOutputIsARunTimeError) {
  struct Case {
    Output output;
    int code;
    const char* why;
  };
  const Case cases[] = {
      {Output::full_disk, 101, "standard output on a full disk"},
      {Output::closed_pipe, 160, "a pipe nobody reads, SIGPIPE ignored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    ASSERT_TRUE(test_support::write_file(dir.file("Real48.out"), bytes_from_hex("81 00 00 00 00 00")));
    std::string error_output;
    EXPECT_EQ(run_with_failing_output(kReader, dir, "", c.output, RLIM_INFINITY, &error_output), c.code);
    EXPECT_EQ(error_output, "Runtime error " + std::to_string(c.code) + " at 0000:0090.\n")
        << "the report on standard error, standard output being lost";
  }
}
#endif

#if defined(REAL48WRITE) && defined(REAL48READ)
// A standard stream closed by the caller stays closed: writing it is the run-time error of a
// lost output (the report on standard error), reading it finds no input. Nothing the program
// opens takes its number.
TEST(ClosedStandardStream, ActsClosed) {
  struct Case {
    std::string program;
    const char* redirection;
    int code;
    std::string out, err;
    const char* file_after;  // Real48.in's bytes after the run
  } const cases[] = {
      {kWriter, ">&-", 160, "", "Runtime error 160 at 0000:0071.\n", "(missing)"},
      {kReader, ">&-", 160, "", "Runtime error 160 at 0000:0090.\n", "(missing)"},
      {kWriter, "<&-", 100, kPrompt + "\nRuntime error 100 at 0000:0090.\n", "", "(missing)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::filesystem::path(c.program).filename().string() + " " + c.redirection);
    TempDir dir;
    ASSERT_TRUE(test_support::write_file(dir.file("Real48.out"), bytes_from_hex("81 00 00 00 00 00")));
    const auto r = run_without_terminal(
        {"/bin/sh", "-c", std::string("exec \"$0\" ") + c.redirection, c.program}, "1.5\n", in(dir));
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(file_hex(dir, "Real48.in"), c.file_after);
    EXPECT_EQ(file_hex(dir, "Real48.out"), "81 00 00 00 00 00");
  }
}
#endif

}  // namespace
}  // namespace e2e
