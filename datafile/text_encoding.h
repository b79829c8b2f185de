// SPDX-License-Identifier: MIT
#pragma once
// The encoding of the text fields of a record layout (--encoding): one of the record
// library's built-in ones (CP437, ISO-8859-1, UTF-8), or any other that iconv knows, turned
// into UTF-8 here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "records/record_layout.h"

namespace datafile {

class TextEncoding {
 public:
  TextEncoding() = default;
  TextEncoding(const TextEncoding&) = delete;
  TextEncoding& operator=(const TextEncoding&) = delete;
  ~TextEncoding();

  // The encoding of that name: false when neither the library nor iconv knows it.
  bool open(std::string_view name);
  // Whether it is one of the library's (then `builtin` names it); else it goes through iconv.
  bool is_builtin() const { return !converter_; }
  records::Encoding builtin() const { return builtin_; }
  // Whether its texts go through a table of its 256 bytes (a single-byte encoding: CP437,
  // ISO-8859-1 and the like), rather than the library's UTF-8 check or iconv.
  bool by_table() const { return by_table_; }

  // UTF-8 bytes a text of n bytes may take (a byte of some encodings is two characters).
  static constexpr std::size_t utf8_room(std::size_t n) { return 8 * n + 8; }
  // The text's bytes in the encoding as UTF-8 into out (utf8_room(length) bytes); a byte or
  // sequence with no character becomes U+FFFD and is counted in bad_bytes.
  records::DecodedText decode(const std::uint8_t* text, std::size_t length, char* out) const;
  // UTF-8 text in the encoding into out[0 .. room): as records::encode_text says it (ok and the
  // length, too_long, bad_utf8, no_character); nothing is written unless ok.
  records::EncodedText encode(std::string_view utf8, std::uint8_t* out, std::size_t room) const;

  // A byte's character as UTF-8 (up to 7 bytes), copied as one 8-byte word whose last byte,
  // the length, the next character writes over.
  struct ByteText {
    char utf8[7];
    std::uint8_t length;
  };
  // For a decoder that does more in the same pass (the dump's, which also looks for what its
  // line shape escapes), when by_table(): each byte's entry of the table, whether it has no
  // character (its entry is then U+FFFD), and whether bytes 0x00 to 0x7F are those characters.
  const ByteText& byte_text(std::uint8_t byte) const { return table_[byte]; }
  bool has_no_character(std::uint8_t byte) const { return no_character_[byte]; }
  bool ascii_is_itself() const { return ascii_is_itself_; }

 private:
  // A character of the table's and its byte: the character's UTF-8 bytes as one number.
  struct CharacterByte {
    std::uint32_t utf8;
    std::uint8_t byte;
  };
  bool make_table();
  bool check_table() const;
  void make_reverse_table();
  records::EncodedText encode_by_iconv(std::string_view utf8, std::uint8_t* out, std::size_t room) const;
  records::EncodedText encode_by_table(std::string_view utf8, std::uint8_t* out, std::size_t room) const;

  records::Encoding builtin_ = records::Encoding::cp437;
  void* converter_ = nullptr;  // iconv's descriptor, from the encoding to UTF-8
  void* encoder_ = nullptr;    // and from UTF-8 to the encoding
  bool by_table_ = false;
  bool ascii_is_itself_ = false;  // bytes 0x00 to 0x7F are those characters (not so in EBCDIC)
  std::array<ByteText, 256> table_{};
  std::array<bool, 256> no_character_{};      // bytes that have none (U+FFFD in the table)
  std::array<std::int16_t, 128> ascii_byte_{};  // U+0000 to U+007F: its byte, or -1
  std::vector<CharacterByte> reverse_;          // the others, by utf8
};

}  // namespace datafile
