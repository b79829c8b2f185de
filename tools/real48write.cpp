// SPDX-License-Identifier: MIT
// real48write: asks for one real number and stores it in "Real48.in" as one 6-byte record.
#include "console/console.h"
#include "real48/real48.h"
#include "runtime/runtime.h"
#include "tools/version_text.h"

namespace {

constexpr char file_name[] = "Real48.in";
// The record is the in-memory Real48 itself, 6 bytes, so write_record can take it straight from
// value.
constexpr std::uint16_t record_size = sizeof(real48::Real48);

// Where each checked statement reports a run-time error; the numbers are part of the
// program's observable behaviour and never change.
constexpr runtime::ErrorLocation after_prompt{0x0000, 0x0071};
constexpr runtime::ErrorLocation after_reading_number{0x0000, 0x0090};
constexpr runtime::ErrorLocation after_writing_record{0x0000, 0x00F8};
constexpr runtime::ErrorLocation after_closing_file{0x0000, 0x0107};
constexpr runtime::ErrorLocation after_result_line{0x0000, 0x0161};

constexpr runtime::ProgramTexts texts{
    "real48write", R48_VERSION_TEXT("real48write"),
    "Usage: real48write\n"
    "Asks for one real number and stores it in the file Real48.in in the current\n"
    "directory as one 6-byte Real48 record, then shows the value stored. The number\n"
    "is typed at the terminal even when standard input or output is redirected;\n"
    "with no terminal at all (setsid -w real48write < input) it is read from\n"
    "standard input.\n"
    "\n"
    "Files:\n"
    "  Real48.in   created, or overwritten in place; a read-only file is never\n"
    "              overwritten\n"
    "\n"
    "Exit status:\n"
    "  0        the value was stored; also after\n"
    "           \"Error while creating the file: Real48.in\"\n"
    "  64       an argument was given (the program takes none but --help, --version)\n"
    "  74       --help or --version could not write its text (a full disk, say)\n"
    "  100      the input ended before a number (no terminal)\n"
    "  101      the disk is full\n"
    "  106      the text typed is not a number, or is out of range\n"
    "  150-162  a device failure; 160 also when standard output could not be written\n"
    "  255      the break key (Ctrl-C)\n"
    "\n"
    "Options: --help shows this text, --version the version.\n"
    "See real48write(1) and real48(5).\n"};

// Static, as every piece of the programs' state: nothing is allocated while running.
real48::Real48 value;
runtime::RecordFile data_file;

}  // namespace

// The number is read and checked before the file is created, so text that is not a number ends the
// program with an existing Real48.in still intact. Each check follows the statement it covers,
// which gives every failure its own location.
int main(int argc, char** argv) {
  using namespace console;
  // Comes before the console starts, so --help, --version and a wrong argument are dealt with
  // without any prompt.
  runtime::take_command_line(argc, argv, texts);
  runtime::program_start();
  console_start();

  write_string(standard_output, "Enter a real value: ", 0);
  // Ends the write statement without a line end, so the number is typed on the same line as the
  // prompt.
  end_write(standard_output);
  runtime::check_io_error(after_prompt);

  value = read_real(standard_input);
  skip_line_end(standard_input);
  // One check covers both the number and the rest of its line; it must stay ahead of the file
  // steps.
  runtime::check_io_error(after_reading_number);

  runtime::assign_record_file(data_file, file_name);
  runtime::create_record_file(data_file, record_size);
  // Takes the error itself instead of calling check_io_error, because a failed create gets a
  // message and exit status 0, as the help text promises, not a run-time error.
  if (runtime::take_io_error() != 0) {
    write_string(standard_output, "Error while creating the file: ", 0);
    write_string(standard_output, file_name, 0);
    write_line_end(standard_output);
    // Must not return: the code below would go on to write to a file that was never opened.
    runtime::end_program(0);
  }

  runtime::write_record(data_file, &value);
  // Checked before closing, so a failed write is reported at its own location and not at that of
  // the close.
  runtime::check_io_error(after_writing_record);
  runtime::close_record_file(data_file);
  runtime::check_io_error(after_closing_file);

  // Printed after the close has been checked, so the line never claims a record whose write or
  // close failed.
  write_string(standard_output, "Wrote ", 0);
  // Shows the converted Real48, not the typed text, so any rounding is visible. The width of 17
  // and the -1 match real48read, and both programs print a value alike.
  write_real(standard_output, value, 17, -1);
  write_string(standard_output, " to ", 0);
  write_string(standard_output, file_name, 0);
  write_char(standard_output, '.', 0);
  write_line_end(standard_output);
  runtime::check_io_error(after_result_line);

  runtime::end_program(0);
}
