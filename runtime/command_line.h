// SPDX-License-Identifier: MIT
#pragma once
// The command line: the programs take no file name, so nothing on it may pass unnoticed.
//
//   (nothing)    the run goes on
//   --help       the usage text on standard output, exit 0 (either option also by a prefix
//                of its name: --he, --vers)
//   --version    the version text given (name, version, copyright, licence) on standard
//                output, exit 0
//                (either text not written, a full disk or a closed pipe: one line
//                "<name>: write error: <reason>" on standard error, exit 74)
//   anything else (another word, "-", "--", an empty argument, two arguments): one line on
//                standard error naming the first unexpected argument and --help, exit 64
//
// Call before program_start: every ending here touches no file and no terminal setting.
#include <cstdint>

namespace runtime {

inline constexpr std::uint8_t exit_code_usage = 64;        // a command line that is not understood
inline constexpr std::uint8_t exit_code_output_lost = 74;  // --help or --version not written

struct ProgramTexts {
  const char* name;     // "real48write"
  const char* version;  // the whole --version text, ending with a line end
  const char* usage;    // the whole --help text, ending with a line end
};

// Returns only when there are no arguments.
void take_command_line(int argc, const char* const* argv, const ProgramTexts& texts) noexcept;

}  // namespace runtime
