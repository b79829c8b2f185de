// SPDX-License-Identifier: MIT
#pragma once
// Mode markers shared by record files and the console's text files, and the access code used
// when an existing file is opened.
#include <cstdint>

namespace runtime {

// Any other value in a mode field (the all-zero state of a fresh variable, for one) means the
// file was never assigned.
inline constexpr std::uint16_t marker_closed = 0xD7B0;  // assigned, not open
inline constexpr std::uint16_t marker_input = 0xD7B1;   // text file open for input
inline constexpr std::uint16_t marker_output = 0xD7B2;  // text file open for output
inline constexpr std::uint16_t marker_inout = 0xD7B3;   // record file open, read and write alike

// Access code handed unchanged to the host when an existing file is opened: 0 read only,
// 1 write only, 2 read and write. Starts at 2 and nothing changes it.
extern std::uint8_t file_open_mode;

}  // namespace runtime
