// SPDX-License-Identifier: MIT
#pragma once
// The data tools' command lines, one skeleton for both: a table of options read by the
// parser (getopt_long: unique prefixes, --opt=V and --opt V, "--", operands anywhere) and by
// --help, which lists every option of the table; counts with suffixes; the messages.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace datafile {

inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 64;     // EX_USAGE: a bad command line
inline constexpr int exit_io_error = 74;  // EX_IOERR: --help or --version could not be written

// One value of an option that takes a name (a format): its help line follows it in --help.
struct Choice {
  std::string_view name;
  std::string_view help;
};

// The choices of a table whose rows each hold one (`choice`), in the table's order, so that the
// option parser and --help read the same rows as the dispatch.
template <typename Row, std::size_t n>
constexpr std::array<Choice, n> choices_of(const Row (&rows)[n]) {
  std::array<Choice, n> choices{};
  for (std::size_t i = 0; i < n; ++i) choices[i] = rows[i].choice;
  return choices;
}

// One option of a tool. The long name is a literal (getopt_long reads it as a C string).
struct OptionSpec {
  const char* long_name;
  char short_name;                       // 0: long only
  std::string_view value_name;           // empty: the option takes no value
  std::string_view help;                 // lines after the first start with "\n"
  std::span<const Choice> choices = {};  // a value must be one of them (a unique prefix will do)
};

// The options that both data tools take, one list: both parsers and both --help texts read it
// after a tool's own options (and the completions list what --help lists). A new shared
// option is a row here and its name in SharedOption, in the same order; a tool reads what
// was given from SharedValues.
enum class SharedOption : std::size_t { output, help, version };
inline constexpr OptionSpec shared_options[] = {
    {"output", 'o', "FILE", "write to FILE (default: standard output, also for -)"},
    {"help", 0, "", "show this help and exit"},
    {"version", 0, "", "show the version and exit"},
};
// What the shared options were given: an option's last value (a value may not be empty), ""
// for one without a value, nullptr when it was not given. --help and --version end the parse.
struct SharedValues {
  const char* given[std::size(shared_options)] = {};
  const char* operator[](SharedOption option) const { return given[static_cast<std::size_t>(option)]; }
};

struct Tool {
  std::string_view program;
  std::string_view usage;               // the lines before the options
  std::string_view exit_status;         // the lines after them
  std::string_view version_text;        // R48_VERSION_TEXT
  std::span<const OptionSpec> options;  // the tool's own, before the shared ones
};

// What a tool does with each option of its own it is given, in order: index into
// Tool::options, the value (nullptr for an option without one) and, for a choice, its index.
// False: a bad value. The shared options' values are put in `shared`.
class OptionTaker {
 public:
  virtual bool take(std::size_t option, const char* value, std::size_t choice) = 0;
  SharedValues shared;

 protected:
  ~OptionTaker() = default;
};

// Parses argv by tool's table. Returns -1 to go on, with the operands (files) gathered at
// argv[first_operand .. argc); otherwise the exit status: after --help or --version (0, or 74
// with "program: write error: reason" when standard output could not take the text, as the
// console programs say it), or a bad command line (64, with one line naming it: a bad value
// is quoted as typed, with the option as named and, for a choice, the names it takes).
int parse_command_line(const Tool& tool, int argc, char** argv, OptionTaker& taker, int& first_operand);

// The --help text into out: the usage, every option of the table with its help and choices,
// the shared options, the exit status. Returns its length (at most size).
std::size_t help_text(const Tool& tool, char* out, std::size_t size);

// A count: decimal digits or 0x and hex digits, no sign, optionally times K or k, M, G (1024,
// 1024^2, 1024^3) or KB or kB, MB, GB (1000, 1000^2, 1000^3), as head -c and od -j take
// them; at most 2^63 - 1.
std::optional<std::uint64_t> parse_count(std::string_view text);

// Messages on standard error, each one write: "program: " and the parts, then LF.
void report(std::string_view program, std::initializer_list<std::string_view> parts);
// The same with a file name first, shown as printable() shows it: "program: name...".
void report_name(std::string_view program, std::string_view name,
                 std::initializer_list<std::string_view> parts);
// A bad command line: "program: problem 'argument' (try 'program --help')"; returns exit_usage.
int usage_error(std::string_view program, std::string_view problem, std::string_view argument);
// The reason for a lost standard output, and exit_failure: one wording for every tool.
int lost_output(std::string_view program, int error);

// Bytes for a message: bytes below 32, 127 and above as \xHH, so that no byte of a file's
// text or name can drive the terminal; at most limit characters of text, then "...".
std::size_t printable(std::string_view text, char* out, std::size_t size, std::size_t limit);

// Decimal text of n at out (24 bytes of room), as a view for report's parts.
std::string_view decimal(std::uint64_t n, char* out);

}  // namespace datafile
