// SPDX-License-Identifier: MIT
// The layout syntax's type words and the quoting of layout text in messages.
#include <algorithm>
#include <array>

#include "records/layout_words.h"

namespace records {
namespace {

// Holds the table that ties each type word to its type and size, and searches it in both
// directions, by word for the parser and by type for a name. Size 0 marks a word that needs a
// count. Layout text is also quoted here for messages, with unprintable bytes escaped.
constexpr std::array<TypeWord, 18> type_words{{
    {"real48", FieldType::real48, 6},
    {"int8", FieldType::int8, 1},
    {"int16", FieldType::int16, 2},
    {"int32", FieldType::int32, 4},
    {"int64", FieldType::int64, 8},
    {"uint8", FieldType::uint8, 1},
    {"uint16", FieldType::uint16, 2},
    {"uint32", FieldType::uint32, 4},
    {"uint64", FieldType::uint64, 8},
    {"float32", FieldType::float32, 4},
    {"float64", FieldType::float64, 8},
    {"float80", FieldType::float80, 10},
    {"bool", FieldType::boolean, 1},
    {"char", FieldType::character, 1},
    {"string", FieldType::string, 0},
    {"chars", FieldType::chars, 0},
    {"bytes", FieldType::bytes, 0},
    {"skip", FieldType::skip, 0},
}};

}  // namespace

// The match is exact, so "Int8" gives nullptr. The pointer leads into the static table and stays
// valid.
const TypeWord* find_type_word(std::string_view word) noexcept {
  const auto known =
      std::find_if(type_words.begin(), type_words.end(), [&](const TypeWord& t) { return t.word == word; });
  return known == type_words.end() ? nullptr : &*known;
}

std::string_view type_name(FieldType type) noexcept {
  for (const TypeWord& t : type_words)
    if (t.type == type) return t.word;
  return {};
}

void append_quoted(std::string& out, std::string_view piece) {
  constexpr std::size_t limit = 64;
  constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t k = 0; k < piece.size() && k < limit; ++k) {
    // A plain char may be negative, which would break the hex index; as unsigned, byte 0xE9
    // becomes "\xe9".
    const auto c = static_cast<unsigned char>(piece[k]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  out += '"';
  // The dots stand outside the quotes, so they cannot be taken for quoted text.
  if (piece.size() > limit) out += "...";
}

}  // namespace records
