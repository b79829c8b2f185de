// SPDX-License-Identifier: MIT
// The text fields' encodings of the data tools: a single-byte encoding's table against iconv
// itself for every one of its 256 bytes, both ways; encodings that are no single-byte ones
// (a byte waits for the next, or starts a longer sequence) through iconv as before.
#include "datafile/text_encoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace {

// The whole text through iconv(3) from a fresh state, its end included; nullopt on any error.
std::optional<std::string> iconv_text(const char* to, const char* from, std::string_view text) {
  const iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(8 * text.size() + 16, '\0');
  char* in = const_cast<char*>(text.data());
  char* p = out.data();
  std::size_t in_left = text.size(), out_left = out.size();
  const bool ok = iconv(converter, &in, &in_left, &p, &out_left) != static_cast<std::size_t>(-1) &&
                  iconv(converter, nullptr, nullptr, &p, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(converter);
  if (!ok) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

std::string decoded(const datafile::TextEncoding& encoding, std::string_view text, std::size_t& bad) {
  std::vector<char> out(datafile::TextEncoding::utf8_room(text.size()));
  const records::DecodedText d =
      encoding.decode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), out.data());
  bad = d.bad_bytes;
  return std::string(out.data(), d.length);
}

// The single-byte encodings the pages name (CP437 and ISO-8859-1 built in, CP850 and CP1252
// through iconv), and two where ASCII is not itself: an EBCDIC code page and KOI8-R's upper half.
TEST(TextEncodingTable, EverySingleByteEncodingAgreesWithIconvBothWays) {
  for (const char* name : {"CP437", "ISO-8859-1", "CP850", "CP1252", "IBM037", "KOI8-R"}) {
    SCOPED_TRACE(name);
    datafile::TextEncoding encoding;
    ASSERT_TRUE(encoding.open(name));
    EXPECT_TRUE(encoding.by_table());
    std::string all_bytes, all_expected;
    std::size_t all_bad = 0;
    for (int b = 0; b < 256; ++b) {
      const std::string byte(1, static_cast<char>(b));
      all_bytes += byte;
      const std::optional<std::string> character = iconv_text("UTF-8", name, byte);
      std::size_t bad = 0;
      const std::string text = decoded(encoding, byte, bad);
      if (!character) {  // a byte with no character (CP1252's 0x81)
        EXPECT_EQ(text, "\xEF\xBF\xBD") << b;
        EXPECT_EQ(bad, 1u) << b;
        all_expected += text;
        ++all_bad;
        continue;
      }
      EXPECT_EQ(text, *character) << b;
      EXPECT_EQ(bad, 0u) << b;
      all_expected += *character;
      // And back, to the byte iconv writes for that character.
      const std::optional<std::string> back = iconv_text(name, "UTF-8", *character);
      ASSERT_TRUE(back) << b;
      std::uint8_t out[4] = {};
      const records::EncodedText encoded = encoding.encode(*character, out, sizeof out);
      EXPECT_EQ(encoded.status, records::EncodeStatus::ok) << b;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), encoded.length), *back) << b;
    }
    // All 256 bytes as one text: the table's word-wide writes one after the other.
    std::size_t bad = 0;
    EXPECT_EQ(decoded(encoding, all_bytes, bad), all_expected);
    EXPECT_EQ(bad, all_bad);
    // And as one text back, wherever every byte has its own character.
    if (all_bad == 0) {
      std::vector<std::uint8_t> out(256);
      const records::EncodedText encoded = encoding.encode(all_expected, out.data(), out.size());
      EXPECT_EQ(encoded.status, records::EncodeStatus::ok);
      EXPECT_EQ(std::string(out.begin(), out.end()), iconv_text(name, "UTF-8", all_expected).value_or(""));
    }
    // A character none of them has, a text that is not UTF-8, a text longer than the room.
    std::uint8_t out[4] = {};
    EXPECT_EQ(encoding.encode("a\u4e00", out, sizeof out).status, records::EncodeStatus::no_character);
    EXPECT_EQ(encoding.encode("a\xC3", out, sizeof out).status, records::EncodeStatus::bad_utf8);
    const records::EncodedText long_text = encoding.encode("abcde", out, sizeof out);
    EXPECT_EQ(long_text.status, records::EncodeStatus::too_long);
    EXPECT_EQ(long_text.length, 5u);
  }
}

// No table where a byte's character depends on its neighbours: CP1258 keeps a letter until it
// sees whether an accent follows ("a" and a combining grave are one "à"), Shift_JIS has
// two-byte characters, UTF-16 two-byte units. Their texts are iconv's own.
TEST(TextEncodingTable, OtherEncodingsGoThroughIconvWhole) {
  struct Case {
    const char* name;
    std::string text;
  };
  for (const Case& c : {Case{"CP1258", "a\xCC" "b\xEC"}, Case{"SHIFT_JIS", "A\x82\xA0" "B"},
                        Case{"UTF-16LE", std::string("A\0\xE9\0", 4)}, Case{"UTF-8", "a\xC3\xA9"}}) {
    SCOPED_TRACE(c.name);
    datafile::TextEncoding encoding;
    ASSERT_TRUE(encoding.open(c.name));
    EXPECT_FALSE(encoding.by_table());
    const std::optional<std::string> expected = iconv_text("UTF-8", c.name, c.text);
    ASSERT_TRUE(expected);
    std::size_t bad = 0;
    EXPECT_EQ(decoded(encoding, c.text, bad), *expected);
    EXPECT_EQ(bad, 0u);
  }
}

}  // namespace
