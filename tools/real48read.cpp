// SPDX-License-Identifier: MIT
// real48read: shows the number held in the first 6-byte record of "Real48.out".
#include "console/console.h"
#include "real48/real48.h"
#include "runtime/runtime.h"
#include "tools/version_text.h"

namespace {

constexpr char file_name[] = "Real48.out";
constexpr std::uint16_t record_size = sizeof(real48::Real48);

// Where each checked statement reports a run-time error; the numbers are part of the
// program's observable behaviour and never change.
constexpr runtime::ErrorLocation after_opening_line{0x0000, 0x0090};
constexpr runtime::ErrorLocation after_reading_record{0x0000, 0x0105};
constexpr runtime::ErrorLocation after_closing_file{0x0000, 0x0114};
constexpr runtime::ErrorLocation after_value_line{0x0000, 0x016E};

constexpr runtime::ProgramTexts texts{
    "real48read", R48_VERSION_TEXT("real48read"),
    "Usage: real48read\n"
    "Shows the real number held in the first 6-byte Real48 record of the file\n"
    "Real48.out in the current directory. The lines go to the terminal even when\n"
    "standard output is redirected; with no terminal at all (setsid -w real48read)\n"
    "they go to standard output.\n"
    "\n"
    "Files:\n"
    "  Real48.out  read; opened for reading and writing, so a read-only file is\n"
    "              refused\n"
    "\n"
    "Exit status:\n"
    "  0        the value was shown; also after \"Unable to open Real48.out for read!\"\n"
    "  64       an argument was given (the program takes none but --help, --version)\n"
    "  74       --help or --version could not write its text (a full disk, say)\n"
    "  100      the file holds fewer than 6 bytes\n"
    "  101      standard output (no terminal) is on a full disk\n"
    "  150-162  a device failure; 160 also when standard output could not be written\n"
    "  255      the break key (Ctrl-C)\n"
    "\n"
    "Options: --help shows this text, --version the version.\n"
    "See real48read(1) and real48(5).\n"};

// Static, as every piece of the programs' state: nothing is allocated while running.
real48::Real48 value;
runtime::RecordFile data_file;

}  // namespace

int main(int argc, char** argv) {
  using namespace console;
  runtime::take_command_line(argc, argv, texts);
  runtime::program_start();
  console_start();

  write_string(standard_output, "Opening ", 0);
  write_string(standard_output, file_name, 0);
  write_string(standard_output, " for read.", 0);
  write_line_end(standard_output);
  runtime::check_io_error(after_opening_line);

  runtime::assign_record_file(data_file, file_name);
  // Read and write access, as every open of an existing file asks: a read-only file fails.
  runtime::open_record_file(data_file, record_size);
  if (runtime::take_io_error() != 0) {
    write_string(standard_output, "Unable to open ", 0);
    write_string(standard_output, file_name, 0);
    write_string(standard_output, " for read!", 0);
    write_line_end(standard_output);
    runtime::end_program(0);
  }

  runtime::read_record(data_file, &value);
  runtime::check_io_error(after_reading_record);
  runtime::close_record_file(data_file);
  runtime::check_io_error(after_closing_file);

  write_string(standard_output, "Value read from ", 0);
  write_string(standard_output, file_name, 0);
  write_string(standard_output, " was ", 0);
  write_real(standard_output, value, 17, -1);
  write_char(standard_output, '.', 0);
  write_line_end(standard_output);
  runtime::check_io_error(after_value_line);

  runtime::end_program(0);
}
