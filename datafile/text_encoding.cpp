// SPDX-License-Identifier: MIT
// Text fields' encodings: see text_encoding.h.
#include "datafile/text_encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace datafile {
namespace {

iconv_t descriptor(void* converter) { return static_cast<iconv_t>(converter); }

constexpr char replacement[] = "\xEF\xBF\xBD";  // U+FFFD

// All of in through iconv from a fresh state, its end included: the output, or false when
// iconv stops anywhere.
bool convert_all(iconv_t converter, const char* text, std::size_t length, std::string& out) {
  out.assign(8 * length + 16, '\0');
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text);
  char* p = out.data();
  std::size_t in_left = length, out_left = out.size();
  if (iconv(converter, &in, &in_left, &p, &out_left) == static_cast<std::size_t>(-1) ||
      iconv(converter, nullptr, nullptr, &p, &out_left) == static_cast<std::size_t>(-1))
    return false;
  out.resize(out.size() - out_left);
  return true;
}

}  // namespace

TextEncoding::~TextEncoding() {
  if (converter_) iconv_close(descriptor(converter_));
  if (encoder_) iconv_close(descriptor(encoder_));
}

bool TextEncoding::open(std::string_view name) {
  if (const auto builtin = records::builtin_encoding(name)) {
    builtin_ = *builtin;
    by_table_ = builtin_ != records::Encoding::utf8 && make_table();
    return true;
  }
  // iconv reads "NAME//IGNORE"-style suffixes as instructions: a plain name only.
  if (name.empty() || name.find('/') != std::string_view::npos) return false;
  const std::string from(name);
  const iconv_t converter = iconv_open("UTF-8", from.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  const iconv_t encoder = iconv_open(from.c_str(), "UTF-8");
  if (encoder == reinterpret_cast<iconv_t>(-1)) {
    iconv_close(converter);
    return false;
  }
  converter_ = converter;
  encoder_ = encoder;
  by_table_ = make_table() && check_table();
  if (by_table_) make_reverse_table();
  return true;
}

// Each byte alone: its character, or none. False for an encoding that is no single-byte one
// as iconv sees it: a byte that starts a longer sequence, shifts a state or waits for what
// follows (CP1258 joins a letter and the accent after it), or a character of over 7 bytes.
bool TextEncoding::make_table() {
  for (std::size_t b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    ByteText& entry = table_[b];
    char text[16];
    std::size_t length = 0;
    if (!converter_) {
      const records::DecodedText decoded = records::decode_text(builtin_, &byte, 1, text);
      if (decoded.bad_bytes != 0) return false;
      length = decoded.length;
    } else {
      const iconv_t converter = descriptor(converter_);
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
      char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(&byte));
      char* p = text;
      std::size_t in_left = 1, out_left = sizeof text;
      if (iconv(converter, &in, &in_left, &p, &out_left) == static_cast<std::size_t>(-1)) {
        if (errno != EILSEQ) return false;
        no_character_[b] = true;
        std::memcpy(entry.utf8, replacement, 3);
        entry.length = 3;
        continue;
      }
      length = sizeof text - out_left;
      const std::size_t before_end = out_left;
      if (iconv(converter, nullptr, nullptr, &p, &out_left) == static_cast<std::size_t>(-1) ||
          out_left != before_end)
        return false;
    }
    if (length == 0 || length > sizeof entry.utf8) return false;
    std::memcpy(entry.utf8, text, length);
    entry.length = static_cast<std::uint8_t>(length);
  }
  ascii_is_itself_ = true;
  for (std::size_t b = 0; b < 0x80; ++b)
    ascii_is_itself_ &= table_[b].length == 1 && static_cast<std::uint8_t>(table_[b].utf8[0]) == b;
  return true;
}

// iconv gives every pair of bytes that have a character as the table does, so that no byte's
// character depends on the one before it.
bool TextEncoding::check_table() const {
  std::string pairs, expected, converted;
  for (std::size_t a = 0; a < 256; ++a) {
    if (no_character_[a]) continue;
    for (std::size_t b = 0; b < 256; ++b) {
      if (no_character_[b]) continue;
      pairs.push_back(static_cast<char>(a));
      pairs.push_back(static_cast<char>(b));
      expected.append(table_[a].utf8, table_[a].length).append(table_[b].utf8, table_[b].length);
    }
  }
  return convert_all(descriptor(converter_), pairs.data(), pairs.size(), converted) && converted == expected;
}

// The characters that iconv writes back as the byte they came from (of two bytes with the
// same character, the one iconv chooses); a text with any other character goes through iconv.
void TextEncoding::make_reverse_table() {
  ascii_byte_.fill(-1);
  reverse_.clear();
  std::string back;
  for (std::size_t b = 0; b < 256; ++b) {
    const ByteText& entry = table_[b];
    if (no_character_[b] || entry.length > 4) continue;
    if (!convert_all(descriptor(encoder_), entry.utf8, entry.length, back) || back.size() != 1 ||
        static_cast<std::uint8_t>(back[0]) != b)
      continue;
    std::uint32_t key = 0;
    for (std::size_t k = 0; k < entry.length; ++k) key = key << 8 | static_cast<std::uint8_t>(entry.utf8[k]);
    if (entry.length == 1)
      ascii_byte_[key] = static_cast<std::int16_t>(b);
    else
      reverse_.push_back({key, static_cast<std::uint8_t>(b)});
  }
  std::sort(reverse_.begin(), reverse_.end(), [](CharacterByte x, CharacterByte y) { return x.utf8 < y.utf8; });
}

records::EncodedText TextEncoding::encode(std::string_view utf8, std::uint8_t* out, std::size_t room) const {
  if (!encoder_) return records::encode_text(builtin_, utf8, out, room);
  return by_table_ ? encode_by_table(utf8, out, room) : encode_by_iconv(utf8, out, room);
}

// Each character by the reverse table. Every key there is a whole well-formed character, so a
// text made only of them is well-formed UTF-8; any other text (one not UTF-8 as well) is iconv's
// to judge, exactly as without the table.
records::EncodedText TextEncoding::encode_by_table(std::string_view utf8, std::uint8_t* out, std::size_t room) const {
  static std::uint8_t bytes[4 * 65536];
  if (utf8.size() > sizeof bytes) return {records::EncodeStatus::too_long, utf8.size()};
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  std::size_t n = 0;
  for (std::size_t k = 0; k < utf8.size();) {
    const std::uint8_t lead = s[k];
    if (lead < 0x80) {
      if (ascii_byte_[lead] < 0) return encode_by_iconv(utf8, out, room);
      bytes[n++] = static_cast<std::uint8_t>(ascii_byte_[lead]);
      ++k;
      continue;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || length > utf8.size() - k) return encode_by_iconv(utf8, out, room);
    std::uint32_t key = 0;
    for (std::size_t j = 0; j < length; ++j) key = key << 8 | s[k + j];
    const auto found = std::lower_bound(reverse_.begin(), reverse_.end(), key,
                                        [](CharacterByte x, std::uint32_t want) { return x.utf8 < want; });
    if (found == reverse_.end() || found->utf8 != key) return encode_by_iconv(utf8, out, room);
    bytes[n++] = found->byte;
    k += length;
  }
  if (n > room) return {records::EncodeStatus::too_long, n};
  if (n != 0) std::memcpy(out, bytes, n);
  return {records::EncodeStatus::ok, n};
}

records::EncodedText TextEncoding::encode_by_iconv(std::string_view utf8, std::uint8_t* out, std::size_t room) const {
  // Well-formed UTF-8 first (the library's own check), so that iconv's one error means a
  // character the encoding lacks.
  static std::uint8_t checked[4 * 65536];
  if (utf8.size() > sizeof checked) return {records::EncodeStatus::too_long, utf8.size()};
  const records::EncodedText valid = records::encode_text(records::Encoding::utf8, utf8, checked, sizeof checked);
  if (valid.status != records::EncodeStatus::ok) return valid;
  const iconv_t encoder = descriptor(encoder_);
  iconv(encoder, nullptr, nullptr, nullptr, nullptr);
  static char converted[8 * 65536];
  char* in = const_cast<char*>(utf8.data());
  char* p = converted;
  std::size_t in_left = utf8.size(), out_left = sizeof converted;
  if (iconv(encoder, &in, &in_left, &p, &out_left) == static_cast<std::size_t>(-1) ||
      iconv(encoder, nullptr, nullptr, &p, &out_left) == static_cast<std::size_t>(-1))
    return {errno == E2BIG ? records::EncodeStatus::too_long : records::EncodeStatus::no_character, 0};
  const auto length = static_cast<std::size_t>(p - converted);
  if (length > room) return {records::EncodeStatus::too_long, length};
  if (length != 0) std::memcpy(out, converted, length);
  return {records::EncodeStatus::ok, length};
}

records::DecodedText TextEncoding::decode(const std::uint8_t* text, std::size_t length, char* out) const {
  if (by_table_) {
    // 8 bytes written a byte, 7 at most kept: within utf8_room. Where ASCII is itself, eight
    // ASCII bytes at a time are their own UTF-8.
    char* p = out;
    std::size_t bad = 0;
    std::size_t k = 0;
    if (ascii_is_itself_)
      for (; k + 8 <= length; k += 8) {
        std::uint64_t word;
        std::memcpy(&word, text + k, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
        std::memcpy(p, &word, 8);
        p += 8;
      }
    for (; k < length; ++k) {
      const ByteText& entry = table_[text[k]];
      std::memcpy(p, &entry, sizeof entry);
      p += entry.length;
      bad += no_character_[text[k]];
    }
    return {static_cast<std::size_t>(p - out), bad};
  }
  if (!converter_) return records::decode_text(builtin_, text, length, out);
  const iconv_t converter = descriptor(converter_);
  iconv(converter, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state for each text
  char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(text));
  std::size_t in_left = length, out_left = utf8_room(length);
  char* p = out;
  std::size_t bad = 0;
  while (in_left > 0) {
    if (iconv(converter, &in, &in_left, &p, &out_left) != static_cast<std::size_t>(-1)) break;
    if (errno != EILSEQ && errno != EINVAL) break;  // E2BIG: past the room of utf8_room
    // A byte with no character (or a sequence cut short at the end): U+FFFD, then on.
    std::memcpy(p, replacement, 3);
    p += 3;
    out_left -= 3;
    ++in;
    --in_left;
    ++bad;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  iconv(converter, nullptr, nullptr, &p, &out_left);  // the end of a shifting encoding's text
  return {static_cast<std::size_t>(p - out), bad};
}

}  // namespace datafile
