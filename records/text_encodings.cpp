// SPDX-License-Identifier: MIT
// The built-in text encodings: CP437 and ISO-8859-1 byte by byte, UTF-8 checked as it stands.
#include <algorithm>
#include <array>

#include "records/record_layout.h"
#include "records/utf8.h"

namespace records {
namespace {

// The upper half of code page 437 as iconv's CP437 maps it (the lower half is ASCII).
constexpr std::array<char16_t, 128> cp437_upper{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The reverse of cp437_upper, sorted by code point, built once at compile time.
struct ReverseEntry {
  char16_t code;
  // Always 0x80 or above, as the table holds the upper half alone; unicode_to_byte answers for
  // ASCII before it searches here.
  std::uint8_t byte;
};
constexpr std::array<ReverseEntry, 128> cp437_reverse = [] {
  std::array<ReverseEntry, 128> table{};
  for (std::size_t k = 0; k < 128; ++k) table[k] = {cp437_upper[k], static_cast<std::uint8_t>(0x80 + k)};
  // unicode_to_byte finds entries by binary search, which needs ascending code points; cp437_upper
  // itself is in byte order.
  std::sort(table.begin(), table.end(), [](ReverseEntry a, ReverseEntry b) { return a.code < b.code; });
  return table;
}();

}  // namespace

std::optional<Encoding> builtin_encoding(std::string_view name) noexcept {
  // Lower-case ASCII without "-" and "_".
  char folded[16];
  std::size_t n = 0;
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    // The limit counts characters kept, not those typed: "ISO-8859-1" folds to the 8 of
    // "iso88591". A name that keeps more than 16 is longer than every spelling compared below, so
    // it can be refused unread.
    if (n == sizeof folded) return std::nullopt;
    folded[n++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view f(folded, n);
  if (f == "cp437" || f == "ibm437" || f == "437") return Encoding::cp437;
  if (f == "iso88591" || f == "latin1" || f == "l1") return Encoding::latin1;
  if (f == "utf8") return Encoding::utf8;
  return std::nullopt;
}

char32_t byte_to_unicode(Encoding encoding, std::uint8_t byte) noexcept {
  // A latin1 byte is its own code point. The early return also keeps the table index within 0 to
  // 127.
  if (byte < 0x80 || encoding != Encoding::cp437) return byte;
  return cp437_upper[byte - 0x80];
}

std::optional<std::uint8_t> unicode_to_byte(Encoding encoding, char32_t code) noexcept {
  // ASCII is the same in all three encodings, so utf8 gets an answer here too; above 0x7F it gets
  // nullopt.
  if (code < 0x80) return static_cast<std::uint8_t>(code);
  if (encoding == Encoding::latin1) {
    if (code < 0x100) return static_cast<std::uint8_t>(code);
    return std::nullopt;
  }
  if (encoding != Encoding::cp437 || code > 0xFFFF) return std::nullopt;
  const auto found = std::lower_bound(cp437_reverse.begin(), cp437_reverse.end(), code,
                                      [](ReverseEntry e, char32_t c) { return e.code < c; });
  // lower_bound stops at the first code not below the one sought, which may be a different
  // character: U+20AC stops at the entry for U+2219 and has no byte.
  if (found == cp437_reverse.end() || found->code != code) return std::nullopt;
  return found->byte;
}

std::size_t utf8_room(Encoding encoding, std::size_t length) noexcept {
  // Latin1 ends at U+00FF, which takes two bytes. Cp437 has characters such as U+2592 that take
  // three, and in utf8 a lone bad byte grows into the three of U+FFFD.
  return encoding == Encoding::latin1 ? 2 * length : 3 * length;
}

DecodedText decode_text(Encoding encoding, const std::uint8_t* text, std::size_t length, char* out) noexcept {
  char* p = out;
  std::size_t bad = 0;
  if (encoding != Encoding::utf8) {
    for (std::size_t k = 0; k < length; ++k) p = put_utf8(p, byte_to_unicode(encoding, text[k]));
    return {static_cast<std::size_t>(p - out), 0};
  }
  std::size_t k = 0;
  while (k < length) {
    // The loop condition gives next_utf8 the one byte it needs at least, and each step takes one
    // or more, so the loop ends.
    const Utf8Step step = next_utf8(text + k, length - k);
    if (!step.ok) {
      // The bytes that cannot begin or continue a character: one U+FFFD for them.
      p = put_utf8(p, 0xFFFD);
      // Counts input bytes, not replacements: E2 82 41 gives one U+FFFD, adds 2 here, and 41 is
      // then read as "A".
      bad += step.length;
    } else {
      std::copy(text + k, text + k + step.length, p);
      p += step.length;
    }
    k += step.length;
  }
  return {static_cast<std::size_t>(p - out), bad};
}

}  // namespace records
