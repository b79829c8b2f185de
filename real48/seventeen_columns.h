// SPDX-License-Identifier: MIT
#pragma once
// Inside the library only, and not installed: the 17-column text written straight from the
// word into a caller's line. The programs link the static library, so the dump reaches it
// without going through a Real48 and without format_real's leading blank; it is no part of
// the library's interface (no REAL48_API, nothing in real48.h or the C interface).

#include "real48/layout.h"

namespace real48::text {

// The most bytes put_seventeen_columns_without_blank writes: "-" and the 16 columns after it.
inline constexpr std::size_t seventeen_columns_room = 17;

// format_real's 17-column text of w without its first column when that is the blank: "-" only
// for a set sign bit, then "d.ddddddddddE+dd". Writes nothing before out nor past the text's
// end; returns that end. The same code as format_real's, so the two texts never differ.
char* put_seventeen_columns_without_blank(layout::Word w, char* out) noexcept;

}  // namespace real48::text
