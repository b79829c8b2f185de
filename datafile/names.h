// SPDX-License-Identifier: MIT
#pragma once
// File names as they go into real48dump's lines and headers: whole, escaped for the shape
// (each shape's escaper is in its row of line_shapes.h).
#include <cstddef>
#include <string_view>

namespace datafile {

// A file name as a JSON string's content: quote, backslash and control bytes escaped, bytes
// that are not UTF-8 as U+FFFD, so every line is valid JSON. p has 6 bytes of room a byte.
char* put_json_name(char* p, std::string_view name);
// A file name as a CSV field: quoted when it holds a comma, quote, CR or LF. p has 2 bytes of
// room a byte, and 2 more.
char* put_csv_name(char* p, std::string_view name);
// A file name as a tab-separated field: tab, LF, CR and backslash as \t, \n, \r, \\, so that
// a field never splits a line or a column. p has 2 bytes of room a byte.
char* put_tsv_name(char* p, std::string_view name);
// A file name as messages show it (bytes below 32, 127 and above as \xHH), so that no byte of
// a name can drive a terminal. p has 4 bytes of room a byte, and 8 more.
char* put_shown_name(char* p, std::string_view name);

// A text value in a text line: in double quotes, so that its blanks stay inside it; a quote
// and a backslash as \" and \\, control characters (C0, DEL, and C1 as UTF-8 writes them) as
// \xHH or \u00HH, so that none can drive a terminal. The text is UTF-8; p has 6 bytes of
// room a byte, and 2 more.
char* put_quoted_text(char* p, std::string_view text);

// The room a name's field takes at most: every byte escaped, and the texts around it.
inline constexpr std::size_t name_field_room(std::size_t name_length) { return 6 * name_length + 16; }

}  // namespace datafile
