// SPDX-License-Identifier: MIT
// File names in real48dump's lines: see names.h.
#include "datafile/names.h"

#include <cstdint>
#include <cstring>

#include "datafile/command_line.h"

namespace datafile {
namespace {

char* put_text(char* p, std::string_view text) {
  if (text.empty()) return p;  // an empty view may have no data at all
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// The bytes a UTF-8 sequence may have second after its first byte c: no overlong form, no
// surrogate, nothing above U+10FFFF.
struct Range {
  unsigned char low, high;
};
Range second_byte_range(unsigned char c) {
  if (c == 0xE0) return {0xA0, 0xBF};
  if (c == 0xED) return {0x80, 0x9F};
  if (c == 0xF0) return {0x90, 0xBF};
  if (c == 0xF4) return {0x80, 0x8F};
  return {0x80, 0xBF};
}

// The length of the UTF-8 sequence at s[i] (n bytes in all), or 0 when it is not one.
std::size_t utf8_length(const unsigned char* s, std::size_t i, std::size_t n) {
  const unsigned char c = s[i];
  const std::size_t length = c >= 0xF5 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (length == 0 || i + length > n) return 0;
  const Range second = second_byte_range(c);
  if (s[i + 1] < second.low || s[i + 1] > second.high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if ((s[i + k] & 0xC0) != 0x80) return 0;
  return length;
}

// One byte of the name that is not UTF-8's beyond ASCII, escaped as JSON needs.
char* put_json_byte(char* p, unsigned char c) {
  static const char digits[] = "0123456789abcdef";
  if (c == '"' || c == '\\') {
    *p++ = '\\';
    *p++ = static_cast<char>(c);
  } else if (c < 32 || c == 127) {
    p = put_text(p, "\\u00");
    *p++ = digits[c >> 4];
    *p++ = digits[c & 15];
  } else {
    *p++ = static_cast<char>(c);
  }
  return p;
}

}  // namespace

char* put_json_name(char* p, std::string_view name) {
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  for (std::size_t i = 0; i < n;) {
    if (s[i] < 128) {
      p = put_json_byte(p, s[i++]);
    } else if (const std::size_t length = utf8_length(s, i, n); length != 0) {
      std::memcpy(p, s + i, length);
      p += length;
      i += length;
    } else {
      p = put_text(p, "\\ufffd");
      ++i;
    }
  }
  return p;
}

char* put_csv_name(char* p, std::string_view name) {
  // One pass over the name, not one search for each character that needs quotes.
  bool plain = true;
  for (const char c : name) plain &= c != ',' && c != '"' && c != '\r' && c != '\n';
  if (plain) return put_text(p, name);
  *p++ = '"';
  for (char c : name) {
    if (c == '"') *p++ = '"';
    *p++ = c;
  }
  *p++ = '"';
  return p;
}

char* put_tsv_name(char* p, std::string_view name) {
  for (const char c : name) {
    const char escaped = c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\\' ? '\\' : 0;
    if (escaped != 0) *p++ = '\\';
    *p++ = escaped != 0 ? escaped : c;
  }
  return p;
}

char* put_quoted_text(char* p, std::string_view text) {
  static const char digits[] = "0123456789ABCDEF";
  *p++ = '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      *p++ = '\\';
      *p++ = static_cast<char>(c);
    } else if (c < 32 || c == 127) {
      const char escaped[] = {'\\', 'x', digits[c >> 4], digits[c & 15]};
      p = put_text(p, std::string_view(escaped, 4));
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      const auto code = static_cast<unsigned char>(text[++i]);  // U+0080 to U+009F
      const char escaped[] = {'\\', 'u', '0', '0', digits[code >> 4], digits[code & 15]};
      p = put_text(p, std::string_view(escaped, 6));
    } else {
      *p++ = static_cast<char>(c);
    }
  }
  *p++ = '"';
  return p;
}

char* put_shown_name(char* p, std::string_view name) {
  return p + printable(name, p, 4 * name.size() + 8, name.size());
}

}  // namespace datafile
