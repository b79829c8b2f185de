// SPDX-License-Identifier: MIT
// The data tools' command lines: see command_line.h.
#include "datafile/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "datafile/bounded_text.h"
#include "host/data_files.h"

namespace datafile {
namespace {

constexpr std::size_t max_options = 32;
constexpr int shared_id = 1000;  // getopt_long's value of shared option i: shared_id + i
constexpr std::size_t shared_count = std::size(shared_options);
// The parser takes --help and --version by their names in SharedOption: the rows must agree.
static_assert(std::string_view(shared_options[static_cast<std::size_t>(SharedOption::help)].long_name) ==
              "help");
static_assert(std::string_view(shared_options[static_cast<std::size_t>(SharedOption::version)].long_name) ==
              "version");

// "  -s, --skip=N" or "      --csv".
void add_option_name(BoundedText& text, const OptionSpec& option) {
  const std::size_t start = text.length;
  if (option.short_name != 0) {
    const char name[] = {' ', ' ', '-', option.short_name, ',', ' '};
    text.add(std::string_view(name, sizeof name));
  } else {
    text.add("      ");
  }
  text.add("--");
  text.add(option.long_name);
  if (!option.value_name.empty()) {
    text.add("=");
    text.add(option.value_name);
  }
  // This blank keeps a name of 24 or more characters apart from its help, since pad_to adds
  // nothing once the column is passed.
  text.add(" ");
  text.pad_to(start + 24);
}

// The help's lines after the first are set under its first line's column.
void add_help_lines(BoundedText& text, std::string_view help) {
  for (;;) {
    const std::size_t end = help.find('\n');
    text.add(help.substr(0, end));
    text.add("\n");
    if (end == std::string_view::npos) return;
    help.remove_prefix(end + 1);
    text.pad_to(text.length + 24);
  }
}

// A choice's name, whole or as a unique prefix: its index, or nullopt.
std::optional<std::size_t> find_choice(std::span<const Choice> choices, std::string_view value) {
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    // A whole name returns at once, so "json" is accepted beside "jsonl", while "js" would fit
    // both and give nullopt. An empty value matches no prefix.
    if (choices[i].name == value) return i;
    if (!value.empty() && choices[i].name.starts_with(value)) {
      if (found) return std::nullopt;  // ambiguous
      found = i;
    }
  }
  return found;
}

// A bad value: "bad value 'VALUE' for OPTION", the option as the user named it (-s or
// --skip), and for a choice the names it takes.
int bad_value(const Tool& tool, const OptionSpec& option, bool by_short_name, const char* value) {
  char value_shown[400], text[800];
  const std::size_t value_length = printable(value ? value : "", value_shown, sizeof value_shown, 100);
  BoundedText message{text, sizeof text};
  message.add("bad value '");
  message.add(std::string_view(value_shown, value_length));
  message.add("' for ");
  if (by_short_name) {
    const char name[] = {'-', option.short_name};
    message.add(std::string_view(name, 2));
  } else {
    message.add("--");
    message.add(option.long_name);
  }
  for (std::size_t i = 0; i < option.choices.size(); ++i) {
    message.add(i == 0 ? ": one of " : ", ");
    message.add(option.choices[i].name);
  }
  report(tool.program, {std::string_view(text, message.length), " (try '", tool.program, " --help')"});
  return exit_usage;
}

// The argument getopt_long stopped at, for a message: the long option as given, or "-x" for
// a short one (getopt_long sets optopt to a long option's index too).
std::string_view failed_argument(char** argv, int optind_after, char* out) {
  const std::string_view argument = argv[optind_after - 1];
  if (argument.starts_with("--") || optopt <= ' ' || optopt > '~') return argument;
  out[0] = '-';
  out[1] = static_cast<char>(optopt);
  return std::string_view(out, 2);
}

// Whether a "--name" argument is a prefix of more than one long option.
bool is_ambiguous(const Tool& tool, std::string_view argument) {
  if (!argument.starts_with("--")) return false;
  argument.remove_prefix(2);
  argument = argument.substr(0, argument.find('='));
  int matches = 0;
  for (const std::span<const OptionSpec> list : {tool.options, std::span<const OptionSpec>(shared_options)})
    for (const OptionSpec& option : list) matches += std::string_view(option.long_name).starts_with(argument);
  return matches > 1;
}

int take_one(const Tool& tool, const OptionSpec& option, std::size_t index, bool by_short_name,
             OptionTaker& taker) {
  std::size_t choice = 0;
  if (!option.choices.empty()) {
    const auto found = find_choice(option.choices, optarg);
    if (!found) return bad_value(tool, option, by_short_name, optarg);
    choice = *found;
  }
  if (taker.take(index, option.value_name.empty() ? nullptr : optarg, choice)) return -1;
  return bad_value(tool, option, by_short_name, optarg);
}

// --help and --version: exit_ok, or "program: write error: reason" and exit_io_error when
// standard output could not take the text, the same as the console programs say.
int help_or_version(const Tool& tool, SharedOption which) {
  static char help[16384];
  const std::string_view text = which == SharedOption::version
                                    ? tool.version_text
                                    : std::string_view(help, help_text(tool, help, sizeof help));
  const host::TransferCount written = host::write_all(host::standard_output, text.data(), text.size());
  if (written.error == 0) return exit_ok;
  report(tool.program, {"write error: ", host::error_text(written.error)});
  return exit_io_error;
}

}  // namespace

namespace {

// A shared option given: -1 to go on, or the exit status.
int take_shared(const Tool& tool, SharedOption which, bool by_short_name, OptionTaker& taker) {
  if (which == SharedOption::help || which == SharedOption::version) return help_or_version(tool, which);
  const std::size_t index = static_cast<std::size_t>(which);
  const OptionSpec& option = shared_options[index];
  if (option.value_name.empty()) {
    taker.shared.given[index] = "";
    return -1;
  }
  if (*optarg == '\0') return bad_value(tool, option, by_short_name, optarg);  // a file name
  taker.shared.given[index] = optarg;
  return -1;
}

// getopt_long's tables: the tool's options by their index, then the shared ones.
struct GetoptTables {
  struct option longs[max_options + shared_count + 1] = {};
  char shorts[3 * (max_options + shared_count) + 2] = ":";  // ':' first: a missing value is told apart
};
void add_option(GetoptTables& tables, std::size_t& n, std::size_t& short_length, const OptionSpec& option,
                int id) {
  const bool value = !option.value_name.empty();
  tables.longs[n++] = {option.long_name, value ? required_argument : no_argument, nullptr, id};
  if (option.short_name != 0) {
    tables.shorts[short_length++] = option.short_name;
    if (value) tables.shorts[short_length++] = ':';
  }
}
void build_tables(const Tool& tool, GetoptTables& tables) {
  std::size_t n = 0, short_length = 1;
  for (const OptionSpec& option : tool.options)
    add_option(tables, n, short_length, option, static_cast<int>(n));
  for (std::size_t i = 0; i < shared_count; ++i)
    add_option(tables, n, short_length, shared_options[i], shared_id + static_cast<int>(i));
  tables.shorts[short_length] = '\0';
}

// The option getopt_long returned c for: a long one's id, or a short one's letter.
struct Given {
  bool shared;
  std::size_t index;
  bool by_short_name;
};
Given given_option(const Tool& tool, int c) {
  if (c >= shared_id && c < shared_id + static_cast<int>(shared_count))
    return {true, static_cast<std::size_t>(c - shared_id), false};
  if (c < static_cast<int>(max_options)) return {false, static_cast<std::size_t>(c), false};
  for (std::size_t i = 0; i < tool.options.size(); ++i)
    if (tool.options[i].short_name == c) return {false, i, true};
  for (std::size_t i = 0; i < shared_count; ++i)
    if (shared_options[i].short_name == c) return {true, i, true};
  return {false, 0, true};
}

}  // namespace

int parse_command_line(const Tool& tool, int argc, char** argv, OptionTaker& taker, int& first_operand) {
  static GetoptTables tables;
  tables = GetoptTables{};
  build_tables(tool, tables);
  opterr = 0;  // the messages are the tool's own
  // 0, not 1: getopt_long then forgets everything of an earlier parse (glibc and musl keep the
  // place inside a group of short options, which may point into an earlier argv otherwise).
  optind = 0;
  for (;;) {
    optopt = 0;
    const int c = getopt_long(argc, argv, tables.shorts, tables.longs, nullptr);
    if (c == -1) break;
    char shown[4];
    if (c == '?') {
      const std::string_view argument = failed_argument(argv, optind, shown);
      return usage_error(tool.program, is_ambiguous(tool, argument) ? "ambiguous option" : "unknown option",
                         argument);
    }
    if (c == ':')
      return usage_error(tool.program, "missing value after", failed_argument(argv, optind, shown));
    const Given given = given_option(tool, c);
    const int status =
        given.shared ? take_shared(tool, static_cast<SharedOption>(given.index), given.by_short_name, taker)
                     : take_one(tool, tool.options[given.index], given.index, given.by_short_name, taker);
    if (status >= 0) return status;
  }
  first_operand = optind;
  return -1;
}

std::size_t help_text(const Tool& tool, char* out, std::size_t size) {
  BoundedText text{out, size};
  text.add(tool.usage);
  text.add("\n");
  for (const OptionSpec& option : tool.options) {
    add_option_name(text, option);
    add_help_lines(text, option.help);
    for (const Choice& choice : option.choices) {
      const std::size_t start = text.length;
      text.pad_to(start + 26);
      text.add(choice.name);
      text.add(" ");
      text.pad_to(start + 34);
      add_help_lines(text, choice.help);
    }
  }
  for (const OptionSpec& option : shared_options) {
    add_option_name(text, option);
    add_help_lines(text, option.help);
  }
  text.add("\n");
  text.add(tool.exit_status);
  return text.length;
}

std::optional<std::uint64_t> parse_count(std::string_view text) {
  struct Suffix {
    std::string_view name;
    std::uint64_t factor;
  };
  static constexpr Suffix suffixes[] = {{"KB", 1000},         {"kB", 1000},      {"MB", 1000'000},
                                        {"GB", 1000'000'000}, {"K", 1ull << 10}, {"k", 1ull << 10},
                                        {"M", 1ull << 20},    {"G", 1ull << 30}};
  std::uint64_t factor = 1;
  for (const Suffix& suffix : suffixes) {
    if (text.size() > suffix.name.size() && text.ends_with(suffix.name)) {
      factor = suffix.factor;
      text.remove_suffix(suffix.name.size());
      break;
    }
  }
  const bool hex = text.size() > 2 && (text.starts_with("0x") || text.starts_with("0X"));
  if (hex) text.remove_prefix(2);
  if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, hex ? 16 : 10);
  constexpr std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX);
  if (error != std::errc{} || end != text.data() + text.size() || value > limit / factor) return std::nullopt;
  return value * factor;
}

int usage_error(std::string_view program, std::string_view problem, std::string_view argument) {
  char shown[256];
  // The buffer can run out before the 100 characters do: if every byte needs an escape, 63 of them
  // take 252 bytes and "..." follows.
  const std::size_t n = printable(argument, shown, sizeof shown, 100);
  report(program, {problem, " '", std::string_view(shown, n), "' (try '", program, " --help')"});
  return exit_usage;
}

int lost_output(std::string_view program, int error) {
  report(program, {"standard output: ", host::error_text(error)});
  return exit_failure;
}

std::size_t printable(std::string_view text, char* out, std::size_t size, std::size_t limit) {
  static const char hex[] = "0123456789ABCDEF";
  std::size_t length = 0, shown = 0;
  for (unsigned char c : text) {
    // Eight bytes are kept free so that a four-byte escape still leaves room for the dots. The
    // test runs only when another character is waiting, so a text of exactly limit characters gets
    // no dots if it fits. Even a cut at the first character writes three bytes, so out must hold
    // at least those.
    if (shown == limit || length + 8 > size) {
      std::memcpy(out + length, "...", 3);
      return length + 3;
    }
    if (c < 32 || c >= 127) {
      const char escaped[] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
      std::memcpy(out + length, escaped, 4);
      length += 4;
    } else {
      out[length++] = static_cast<char>(c);
    }
    ++shown;
  }
  return length;
}

std::string_view decimal(std::uint64_t n, char* out) {
  // The longest 64-bit value has 20 digits, so the conversion cannot fail in 24 bytes. The view
  // points into out and lasts no longer than it.
  return std::string_view(out, static_cast<std::size_t>(std::to_chars(out, out + 24, n).ptr - out));
}

}  // namespace datafile
