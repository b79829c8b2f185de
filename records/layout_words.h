// SPDX-License-Identifier: MIT
#pragma once
// Inside the library only: the type words of the layout syntax, and how the parser quotes
// the user's text in its messages.
#include <cstdint>
#include <string>
#include <string_view>

#include "records/record_layout.h"

namespace records {

struct TypeWord {
  std::string_view word;
  FieldType type;
  std::uint32_t size;  // 0: takes a count in brackets
};

// The type spelled `word`, or nullptr when no type is.
const TypeWord* find_type_word(std::string_view word) noexcept;

// A piece of the layout text in a message: printable ASCII as it is, any other byte as \xNN,
// at most 64 bytes of it and then "...".
void append_quoted(std::string& out, std::string_view piece);

}  // namespace records
