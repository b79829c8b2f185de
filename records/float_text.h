// SPDX-License-Identifier: MIT
#pragma once
// Inside the library only: the float fields' text both ways, as record_layout.h states it.
// float_text.cpp writes and reads the numbers with std::to_chars and std::from_chars;
// builds whose C++ library has neither for floating point (libc++ 13: the WebAssembly build)
// define RECORDS_PORTABLE_FLOAT_TEXT and get float_text_portable.cpp's C-library code.
#include <cstddef>
#include <cstdint>

#include "records/record_layout.h"

namespace records {

// More than the longest text of a float field: "-unnormal(0x7ffe,0x7fffffffffffffff)" has
// 36 characters; a float80 number at most 29 (sign, 21 digits, point, "e-4951").
inline constexpr std::size_t float_text_room = 48;

// Each writes at p (float_text_room bytes) and returns the end of the text.
char* put_float32(char* p, float value) noexcept;
char* put_float64(char* p, double value) noexcept;
char* put_float80(char* p, Extended value) noexcept;

// The NaN spellings and the other non-numbers (shared by both paths).
char* put_float32_nan(char* p, std::uint32_t bits) noexcept;
char* put_float64_nan(char* p, std::uint64_t bits) noexcept;
// float80 patterns that are no number (NaN, infinity, unnormal, pseudo-*); nullptr for a number.
char* put_float80_special(char* p, Extended value) noexcept;

}  // namespace records
