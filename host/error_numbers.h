// SPDX-License-Identifier: MIT
#pragma once
// The one list of error numbers that a run can end with (exit code = the number). The host
// gives them, so they live here; runtime/error_codes.h passes them on to every floor above.
#include <cstdint>

namespace host::error_numbers {

// File errors, from open, create, read, write and close.
inline constexpr std::uint16_t error_file_not_found = 2;
inline constexpr std::uint16_t error_path_not_found = 3;
inline constexpr std::uint16_t error_no_free_handle = 4;
inline constexpr std::uint16_t error_access_denied = 5;

// The system's own I/O conditions.
inline constexpr std::uint16_t error_read_past_end = 100;  // a record read came up short
inline constexpr std::uint16_t error_disk_full = 101;      // a write came up short
inline constexpr std::uint16_t error_not_assigned = 102;   // open or create of an unassigned file
inline constexpr std::uint16_t error_not_open = 103;       // read, write or close of a closed file
inline constexpr std::uint16_t error_not_open_for_input = 104;
inline constexpr std::uint16_t error_not_open_for_output = 105;
inline constexpr std::uint16_t error_invalid_number = 106;

// Device failures: 150 plus the critical-error number 0 to 12.
inline constexpr std::uint16_t error_write_protected = 150;
inline constexpr std::uint16_t error_unknown_unit = 151;
inline constexpr std::uint16_t error_drive_not_ready = 152;
inline constexpr std::uint16_t error_unknown_command = 153;
inline constexpr std::uint16_t error_data_error = 154;
inline constexpr std::uint16_t error_bad_request_length = 155;
inline constexpr std::uint16_t error_seek_error = 156;
inline constexpr std::uint16_t error_unknown_media = 157;
inline constexpr std::uint16_t error_sector_not_found = 158;
inline constexpr std::uint16_t error_out_of_paper = 159;
inline constexpr std::uint16_t error_write_fault = 160;
inline constexpr std::uint16_t error_read_fault = 161;
inline constexpr std::uint16_t error_general_failure = 162;

// The exit code of a break.
inline constexpr std::uint16_t exit_code_break = 255;

// Every number above that a run of the programs can end with (the exit code: a run-time
// error, or the break), in order. The misuse codes 102 to 105 cannot arise, and the file
// errors 2 to 5 end a failed open or create with the program's own message and exit code 0.
// Each program's --help text and manual page list every one of these that it can meet; a
// test (CommandLine.HelpAndPagesListEveryExitCode) fails on one they miss.
inline constexpr std::uint16_t exit_numbers[] = {
    error_read_past_end,      error_disk_full,       error_invalid_number,  error_write_protected,
    error_unknown_unit,       error_drive_not_ready, error_unknown_command, error_data_error,
    error_bad_request_length, error_seek_error,      error_unknown_media,   error_sector_not_found,
    error_out_of_paper,       error_write_fault,     error_read_fault,      error_general_failure,
    exit_code_break};

}  // namespace host::error_numbers
