// SPDX-License-Identifier: MIT
#pragma once
// Random records for the tests, their fields often at a corner of their type: both ends of
// the integers, every class of float, damaged bools and counted strings, text in UTF-8 mostly
// well formed.
#include <cstring>
#include <iterator>
#include <random>

#include "records/record_layout.h"

namespace record_maker {

// One field of every type (and padding), for the sweeps.
inline constexpr const char* all_types =
    "i8:int8,i16:int16,i32:int32,i64:int64,u8:uint8,u16:uint16,u32:uint32,u64:uint64,"
    "f32:float32,f64:float64,f80:float80,r:real48,flag:bool,code:char,name:string[5],"
    "skip[1],label:chars[6],raw:bytes[3]";

class RecordMaker {
 public:
  // sound: only records that go back byte for byte through their text: bools 0 or 1,
  // counted strings within their room and zero after their text, well-formed UTF-8, a
  // Real48 zero as six zero bytes.
  explicit RecordMaker(std::uint32_t seed, bool sound = false) : random_(seed), sound_(sound) {}

  void fill(const records::Field& field, std::uint8_t* p, records::Encoding encoding) {
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::uint32_t k = 0; k < field.size; ++k) p[k] = static_cast<std::uint8_t>(byte(random_));
    const bool corner = pick(3) == 0;
    const bool sound = sound_;
    switch (field.type) {
      case records::FieldType::int8:
      case records::FieldType::int16:
      case records::FieldType::int32:
      case records::FieldType::int64:
      case records::FieldType::uint8:
      case records::FieldType::uint16:
      case records::FieldType::uint32:
      case records::FieldType::uint64:
        if (corner) {
          // Both ends of both kinds: all zero, all ones, 0x80.., 0x7F.., 0x00..01.
          const int which = pick(5);
          std::memset(p, which == 1 || which == 3 ? 0xFF : 0, field.size);
          if (which == 2) p[field.size - 1] = 0x80;
          if (which == 3) p[field.size - 1] = 0x7F;
          if (which == 4) p[0] = 1;
        }
        break;
      case records::FieldType::float32:
        if (corner) put(p, float32_corners[pick(std::size(float32_corners))], 4);
        break;
      case records::FieldType::float64:
        if (corner) put(p, float64_corners[pick(std::size(float64_corners))], 8);
        break;
      case records::FieldType::float80:
        if (corner) {
          const auto& c = float80_corners[pick(std::size(float80_corners))];
          put(p, c.significand, 8);
          put(p + 8, c.top, 2);
        } else if (pick(2) == 0) {
          p[7] |= 0x80;  // mostly numbers: the integer bit set
        }
        break;
      case records::FieldType::real48:
        if (corner) p[0] = static_cast<std::uint8_t>(pick(2) == 0 ? 0 : pick(2) == 0 ? 1 : 255);
        if (sound && p[0] == 0) std::memset(p, 0, 6);
        break;
      case records::FieldType::boolean:
        p[0] = static_cast<std::uint8_t>(corner && !sound ? p[0] : pick(2));
        break;
      case records::FieldType::string:
        p[0] = static_cast<std::uint8_t>(corner && !sound ? field.room + 1 + pick(3) : pick(field.room + 1));
        text(p + 1, field.room, encoding);
        if (sound) {
          // Whole characters only: a UTF-8 text cut by its length byte is cut back further.
          const std::uint32_t length = boundary(p + 1, p[0], encoding);
          p[0] = static_cast<std::uint8_t>(length);
          std::memset(p + 1 + length, 0, field.room - length);
        }
        break;
      case records::FieldType::chars:
        text(p, field.room, encoding);
        if (corner) {  // trailing zeros
          const std::uint32_t end = sound ? boundary(p, field.room / 2, encoding) : field.room / 2;
          std::memset(p + end, 0, field.room - end);
        }
        break;
      case records::FieldType::character:
        text(p, 1, encoding);
        break;
      default:
        break;
    }
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  static void put(std::uint8_t* p, std::uint64_t bits, int size) {
    for (int k = 0; k < size; ++k) p[k] = static_cast<std::uint8_t>(bits >> (8 * k));
  }
  // The end of the last whole character within limit bytes of well-formed UTF-8 (limit itself
  // in the other encodings).
  static std::uint32_t boundary(const std::uint8_t* p, std::uint32_t limit, records::Encoding encoding) {
    if (encoding != records::Encoding::utf8) return limit;
    std::uint32_t k = 0;
    while (k < limit) {
      const std::uint32_t n = p[k] < 0x80 ? 1 : p[k] < 0xE0 ? 2 : p[k] < 0xF0 ? 3 : 4;
      if (k + n > limit) break;
      k += n;
    }
    return k;
  }
  // Text in UTF-8 is mostly well formed, with now and then a broken or an overlong sequence.
  void text(std::uint8_t* p, std::uint32_t room, records::Encoding encoding) {
    if (encoding != records::Encoding::utf8) return;  // every byte is a character
    static constexpr const char* pieces[] = {
        "a",    "Z",        "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", " ",
        "\xc3", "\xe2\x82", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff"};
    std::uint32_t k = 0;
    while (k < room) {
      const char* piece = pieces[pick(pick(4) == 0 && !sound_ ? std::size(pieces) : 6)];
      const std::size_t n = std::strlen(piece);
      if (k + n > room) break;
      std::memcpy(p + k, piece, n);
      k += static_cast<std::uint32_t>(n);
    }
    std::memset(p + k, 'x', room - k);
  }

  static constexpr std::uint32_t float32_corners[] = {
      0,          0x80000000, 1,          0x007FFFFF, 0x00800000, 0x7F7FFFFF,
      0xFF7FFFFF, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000, 0x7F800001,
      0x7FFFFFFF, 0x3F800000, 0x3DCCCCCD, 0x4B189680, 0x5F800000};
  static constexpr std::uint64_t float64_corners[] = {0,
                                                      0x8000000000000000,
                                                      1,
                                                      0x000FFFFFFFFFFFFF,
                                                      0x0010000000000000,
                                                      0x7FEFFFFFFFFFFFFF,
                                                      0x7FF0000000000000,
                                                      0xFFF0000000000000,
                                                      0x7FF8000000000000,
                                                      0xFFF8000000000000,
                                                      0x7FF0000000000001,
                                                      0x7FF4000000000000,
                                                      0x3FF0000000000000,
                                                      0x3FB999999999999A,
                                                      0x4415AF1D78B58C40,
                                                      0x3F1A36E2EB1C432D};
  struct Float80Corner {
    std::uint64_t significand;
    std::uint16_t top;
  };
  static constexpr Float80Corner float80_corners[] = {{0, 0},
                                                      {0, 0x8000},
                                                      {1, 0},
                                                      {0x7FFFFFFFFFFFFFFF, 0},
                                                      {0x8000000000000001, 0},
                                                      {0x8000000000000000, 0x8000},
                                                      {0x8000000000000000, 1},
                                                      {0xFFFFFFFFFFFFFFFF, 0x7FFE},
                                                      {0xFFFFFFFFFFFFFFFF, 0xFFFE},
                                                      {0x8000000000000000, 0x7FFF},
                                                      {0x8000000000000000, 0xFFFF},
                                                      {0, 0x7FFF},
                                                      {0x4000000000000001, 0x7FFF},
                                                      {0xC000000000000000, 0x7FFF},
                                                      {0xC000000000000000, 0xFFFF},
                                                      {0x8000000000000001, 0x7FFF},
                                                      {0x4000000000000000, 0x3FFF},
                                                      {0, 0xBFFF},
                                                      {0x8000000000000000, 0x3FFF},
                                                      {0xCCCCCCCCCCCCCCCD, 0x3FFB}};
  std::mt19937 random_;
  bool sound_;
};

}  // namespace record_maker
