// SPDX-License-Identifier: MIT
// Terminal bytes to key codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/key_decoder.h"

namespace {

// Feeds scripted terminal bytes to the key decoder and compares the key codes that come out with
// expected lists. Each Input is one burst of bytes and what follows it; decode runs the bursts in
// order through a single decoder, so a sequence split between bursts can carry on where it
// stopped. Whole code lists are compared, with a single 0 for a complete escape sequence, so a
// lost or doubled code fails as surely as a wrong one. The Cp437 tests check the code page mapping
// in both directions.
struct Input {
  std::string bytes;
  bool pause_after = false;  // nothing comes for longer than the sequence timeout
  bool end_after = false;    // then the input ends
};

// The bytes as the terminal device takes them: a pause ends the wait only when the decoder
// asks for a limited one (key_wait_ms).
std::vector<int> decode(const std::vector<Input>& inputs, bool lf_is_enter = false) {
  // 127 is the erase character and 21 (Ctrl-U) the line-kill character, which is why \x7f gives 8
  // and \x15 gives 27 in the table.
  console::KeyDecoder d = console::make_key_decoder(127, 21);
  std::vector<int> codes;
  // One call may bring no code or several. \xc3 alone must bring none, since \xa9 may follow and
  // make 130; when an a follows instead, that one byte has to bring both '?' and 'a'.
  auto take = [&](const console::DecodedKeys& k) {
    for (int i = 0; i < k.count; ++i) codes.push_back(k.codes[i]);
  };
  for (const auto& in : inputs) {
    for (const char c : in.bytes)
      take(console::decode_key_byte(d, static_cast<std::uint8_t>(c), lf_is_enter));
    // A negative wait has no limit, so the pause passes unnoticed and the state is kept: after
    // "\x1b[" a late D still completes the arrow. A lone ESC has a limited wait and becomes 27
    // here.
    if (in.pause_after && console::key_wait_ms(d) >= 0) {
      take(console::decode_key_timeout(d));
      EXPECT_FALSE(console::decoder_in_sequence(d));
    }
    // The end of the input flushes the decoder whatever key_wait_ms says, so even "\x1b[", which
    // would wait without limit, comes out as one 0.
    if (in.end_after) {
      take(console::decode_key_timeout(d));
      EXPECT_FALSE(console::decoder_in_sequence(d));
    }
  }
  return codes;
}

TEST(KeyDecoder, Table) {
  struct Case {
    std::vector<Input> inputs;
    std::vector<int> codes;
    const char* why;
  };
  // Literals such as "\x1b" "a" are split because a hex escape would otherwise take the a as
  // another digit.
  const Case cases[] = {
      {{{"a1 ~"}}, {'a', '1', ' ', '~'}, "printable bytes are themselves"},
      {{{"\r\t\x01\x1a\x1c"}}, {13, 9, 1, 26, 28}, "control bytes are themselves"},
      {{{"\x7f\b"}}, {8, 8}, "127 and Ctrl-H are Backspace"},
      {{{"\x15"}}, {27}, "the line-kill character erases the line"},
      {{{"\n"}}, {10}, "LF after raw mode is Ctrl-J"},
      {{{"\x1b", true}}, {27}, "a lone ESC after its timeout"},
      {{{"\x1b", true}, {"\x1b", true}}, {27, 27}, "two Esc presses"},
      {{{"\x1b[A\x1b[B\x1b[C\x1b[D"}}, {0, 0, 0, 0}, "arrows"},
      {{{"\x1b[3~\x1b[1;5C\x1b[200~"}}, {0, 0, 0}, "CSI with parameters"},
      {{{"\x1bOP\x1bOA"}}, {0, 0}, "SS3: F1, application-mode arrow"},
      {{{"\x1b[[A"}}, {0}, "the Linux console's F1"},
      {{{"\x1b"
         "a"}},
       {0},
       "Alt with a key"},
      {{{"\x1b\x1b[A"}}, {0}, "Alt with an arrow"},
      {{{"\x1b\x1b", true}}, {0}, "Alt with Esc"},
      {{{"\x1b[", false, true}}, {0}, "a sequence cut off by the end of the input"},
      {{{"1\x1b[", true}, {"E5"}}, {'1', 0, '5'}, "a slow link: keypad 5 stays a key (not 1E5)"},
      {{{"3.5\x1b[", true}, {"D"}}, {'3', '.', '5', 0}, "a slow link: an arrow stays a key"},
      {{{"\x1b[1", true}, {";", true}, {"5", true}, {"C"}}, {0}, "parameters arriving one by one"},
      {{{"\x1bO", true}, {"P"}}, {0}, "SS3 arriving apart"},
      {{{"\x1b[[", true}, {"A"}}, {0}, "the Linux console's F1 arriving apart"},
      {{{"\x1b[20", true}, {"0~1.5\x1b[201", true}, {"~"}},
       {0, '1', '.', '5', 0},
       "bracketed-paste markers arriving apart"},
      {{{"\x1b[1", true}, {"\r"}}, {0, 13}, "after a pause a control byte still breaks off a sequence"},
      {{{"12\x1b", true}, {"3"}}, {'1', '2', 27, '3'}, "a lone ESC is Esc after the short wait"},
      {{{"\x1b", true}, {"[A"}}, {27, '[', 'A'}, "ESC alone, then [ later: Esc, then text"},
      {{{"\x1b[1\r"}}, {0, 13}, "a control byte breaks off a sequence and counts alone"},
      {{{"\xc3\xa9\xc3\x87\xc2\xa0"}}, {130, 128, 255}, "UTF-8 with a code page 437 glyph"},
      {{{"\xe2\x96\x91\xe2\x8c\x82"}}, {176, '?'}, "three-byte glyphs; the house is byte 127, no text byte"},
      {{{"\xe2\x82\xac\xf0\x9f\x98\x80"}}, {'?', '?'}, "characters without a byte here: euro sign, emoji"},
      {{{"\xe2\x98\xba\xe2\x99\xaa"}},
       {'?', '?'},
       "glyphs of the control range (1, the note at 13) are no editing keys"},
      {{{"\xc3"
         "a"}},
       {'?', 'a'},
       "a broken sequence, then the byte alone"},
      {{{"\x80\xff\xc0\x80"}}, {'?', '?', '?', '?'}, "bytes that cannot start a character"},
      {{{"\xe0\x83\xa9"}}, {'?'}, "an overlong form"},
      {{{"\xed\xa0\x80"}}, {'?'}, "a surrogate"},
      {{{"\xc3", true}}, {'?'}, "a character cut off by the timeout"},
      {{{"\x1b\xc3\xa9"}}, {0}, "Alt with a non-ASCII key"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.inputs), c.codes) << c.why;
  }
}

// The same LF gives 10 in the table, where lf_is_enter keeps its default of false.
TEST(KeyDecoder, LfQueuedBeforeRawModeIsEnter) {
  EXPECT_EQ(decode({{"1\n"}}, true), (std::vector<int>{'1', 13}));
}

// A 0 for either character means that none is set: byte 0 must not turn into Backspace (8), nor 21
// into Esc (27).
TEST(KeyDecoder, DisabledEraseAndKillCharactersMapNothing) {
  console::KeyDecoder d = console::make_key_decoder(0, 0);
  EXPECT_EQ(console::decode_key_byte(d, 0, false).codes[0], 0);
  EXPECT_EQ(console::decode_key_byte(d, 21, false).codes[0], 21);
}

// The round trip also proves the 128 glyphs distinct: if two bytes shared one, the way back could
// give only one of them.
TEST(Cp437, EveryGlyphRoundTripsFrom128Up) {
  for (int b = 128; b <= 255; ++b) {
    EXPECT_EQ(console::cp437_from_unicode(console::cp437_glyph(static_cast<std::uint8_t>(b))), b) << b;
  }
  // No text byte: typed, these glyphs have no byte here.
  EXPECT_EQ(console::cp437_from_unicode(console::cp437_glyph(127)), 0);
  // The note has a glyph at 13, but typing it must not act as Enter; 0 is the answer for "no
  // byte".
  EXPECT_EQ(console::cp437_from_unicode(console::cp437_glyph(13)), 0);
  EXPECT_EQ(console::cp437_glyph(0), U' ');
  EXPECT_EQ(console::cp437_glyph(9), U'\u25CB');
}

TEST(Cp437, Utf8IsNeverAControlByte) {
  for (int b = 0; b <= 255; ++b) {
    const console::Utf8Glyph g = console::cp437_utf8(static_cast<std::uint8_t>(b));
    ASSERT_GE(g.length, 1);
    // The first byte is enough to check: the bytes of a multi-byte UTF-8 character are all 0x80 or
    // above, so a control byte could only stand alone.
    EXPECT_TRUE(g.bytes[0] >= 0x20 && g.bytes[0] != 0x7F) << b;
  }
}

}  // namespace
