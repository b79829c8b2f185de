// SPDX-License-Identifier: MIT
// Text fields' encodings: see text_encoding.h.
#include "datafile/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace datafile {
namespace {

iconv_t descriptor(void* converter) { return static_cast<iconv_t>(converter); }

}  // namespace

TextEncoding::~TextEncoding() {
  if (converter_) iconv_close(descriptor(converter_));
  if (encoder_) iconv_close(descriptor(encoder_));
}

bool TextEncoding::open(std::string_view name) {
  if (const auto builtin = records::builtin_encoding(name)) {
    builtin_ = *builtin;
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
  return true;
}

records::EncodedText TextEncoding::encode(std::string_view utf8, std::uint8_t* out, std::size_t room) const {
  if (!encoder_) return records::encode_text(builtin_, utf8, out, room);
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
    std::memcpy(p, "\xEF\xBF\xBD", 3);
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
