// SPDX-License-Identifier: MIT
// Record layouts for the JavaScript loader: one layout parsed at a time (the tools' syntax, the
// records library's parser), and chunks of records turned into their fields' texts.
//
// The records come in through an area of their own, sized for the layout (a record may be up
// to 16 MiB); the texts go out as, per shown field, one status byte (records::FieldStatus),
// the text's length in four little-endian bytes and the text's UTF-8 bytes.
#ifdef R48_WASM_LAYOUTS  // set by scripts/build-npm when it compiles records/ in

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "records/record_layout.h"

namespace {

records::Layout current;
std::size_t shown_count = 0;
std::size_t text_room = 0;  // the most one record's texts take in the output, headers included

unsigned char* area_in = nullptr;
std::size_t area_in_size = 0;
unsigned char* area_out = nullptr;
std::size_t area_out_size = 0;
std::size_t message_length = 0;
std::size_t texts_length = 0;

constexpr std::size_t least_area = std::size_t{1} << 19;
constexpr std::size_t field_header = 5;

// The areas grown to hold at least `in` and `out` bytes; false when memory ran out (the old
// areas stay).
bool reserve(std::size_t in, std::size_t out) {
  if (in > area_in_size) {
    auto* grown = static_cast<unsigned char*>(std::realloc(area_in, in));
    if (grown == nullptr) return false;
    area_in = grown;
    area_in_size = in;
  }
  if (out > area_out_size) {
    auto* grown = static_cast<unsigned char*>(std::realloc(area_out, out));
    if (grown == nullptr) return false;
    area_out = grown;
    area_out_size = out;
  }
  return true;
}

void put_message(std::string_view text) {
  const std::size_t n = text.size() < area_out_size ? text.size() : area_out_size;
  std::memcpy(area_out, text.data(), n);
  message_length = n;
}

void put_u32(unsigned char* p, std::uint32_t n) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(n >> (8 * k));
}

}  // namespace

extern "C" {

// Room for a layout's text in the input area: 0 when there is not that much memory.
__attribute__((export_name("r48_layout_text_area"))) unsigned char* r48_layout_text_area(std::size_t length) {
  return reserve(length > least_area ? length : least_area, least_area) ? area_in : nullptr;
}

// Parses the text in the input area (record_size 0: the layout's end). 0 for a layout, now
// the current one; 1 for a bad one, 2 when memory ran out; the message is then in the output
// area (r48_layout_message_length bytes).
__attribute__((export_name("r48_layout_parse"))) int r48_layout_parse(std::size_t length, std::uint32_t record_size) {
  records::LayoutResult parsed =
      records::parse_layout(std::string_view(reinterpret_cast<const char*>(area_in), length), record_size);
  if (!parsed.ok()) {
    put_message(parsed.error.message);
    return 1;
  }
  std::size_t room = 0, shown = 0;
  for (const records::Field& field : parsed.layout.fields) {
    if (!records::is_shown(field)) continue;
    room += field_header + records::field_text_room(field);
    ++shown;
  }
  if (!reserve(parsed.layout.record_size, room > least_area ? room : least_area)) {
    put_message("not enough memory for a record of the layout");
    return 2;
  }
  current = std::move(parsed.layout);
  shown_count = shown;
  text_room = room;
  return 0;
}

__attribute__((export_name("r48_layout_message_length"))) std::size_t r48_layout_message_length() {
  return message_length;
}

__attribute__((export_name("r48_layout_record_size"))) std::uint32_t r48_layout_record_size() {
  return current.record_size;
}

// The shown fields, one a line: name, type word, offset, size, room, separated by tabs, into
// the output area; returns the text's length.
__attribute__((export_name("r48_layout_fields"))) std::size_t r48_layout_fields() {
  std::size_t n = 0;
  auto put = [&](std::string_view text) {
    if (n + text.size() <= area_out_size) std::memcpy(area_out + n, text.data(), text.size());
    n += text.size();
  };
  char number[16];
  auto put_number = [&](std::uint32_t value) {
    int k = 0;
    do number[k++] = static_cast<char>('0' + value % 10); while ((value /= 10) != 0);
    while (k > 0) put(std::string_view(&number[--k], 1));
  };
  for (const records::Field& field : current.fields) {
    if (!records::is_shown(field)) continue;
    put(field.name);
    put("\t");
    put(records::type_name(field.type));
    put("\t");
    put_number(field.offset);
    put("\t");
    put_number(field.size);
    put("\t");
    put_number(field.room);
    put("\n");
  }
  return n <= area_out_size ? n : 0;
}

__attribute__((export_name("r48_layout_in"))) unsigned char* r48_layout_in() { return area_in; }
__attribute__((export_name("r48_layout_in_size"))) std::size_t r48_layout_in_size() { return area_in_size; }
__attribute__((export_name("r48_layout_out"))) unsigned char* r48_layout_out() { return area_out; }

// The texts of the first `count` records in the input area, as many as the output area
// takes (at least one); returns how many records were done, their texts' total length in
// r48_layout_texts_length. encoding: 0 CP437, 1 ISO-8859-1, 2 UTF-8. The number fields set
// in `raw` come out as their value's bytes instead of a text, for a caller that wants the
// number (the shortest text is the slow part): 1 real48 (as the equal double, 8 bytes),
// 2 float32 (its 4 bytes), 4 float64 (its 8 bytes), all little-endian.
__attribute__((export_name("r48_layout_texts"))) std::size_t r48_layout_texts(std::size_t count, int encoding,
                                                                               int raw) {
  const auto code = static_cast<records::Encoding>(encoding);
  const std::size_t record_size = current.record_size;
  std::size_t n = 0, done = 0;
  for (; done < count && n + text_room <= area_out_size; ++done) {
    const unsigned char* record = area_in + done * record_size;
    for (const records::Field& field : current.fields) {
      if (!records::is_shown(field)) continue;
      unsigned char* header = area_out + n;
      unsigned char* const text_start = header + field_header;
      records::FieldText text{0, records::FieldStatus::ok};
      if (field.type == records::FieldType::real48 && (raw & 1) != 0) {
        const double value = real48::real_to_double(records::read_real48(field, record));
        std::memcpy(text_start, &value, 8);
        text.length = 8;
      } else if ((field.type == records::FieldType::float32 && (raw & 2) != 0) ||
                 (field.type == records::FieldType::float64 && (raw & 4) != 0)) {
        std::memcpy(text_start, record + field.offset, field.size);
        text.length = field.size;
      } else {
        text = records::format_field(field, record, code, reinterpret_cast<char*>(text_start),
                                     area_out_size - n - field_header);
      }
      header[0] = static_cast<unsigned char>(text.status);
      put_u32(header + 1, static_cast<std::uint32_t>(text.length));
      n += field_header + text.length;
    }
  }
  texts_length = n;
  return done;
}

__attribute__((export_name("r48_layout_texts_length"))) std::size_t r48_layout_texts_length() { return texts_length; }

// What a field's status says, for a message, into the output area; returns its length.
__attribute__((export_name("r48_layout_status_text"))) std::size_t r48_layout_status_text(int status) {
  put_message(records::status_text(static_cast<records::FieldStatus>(status)));
  return message_length;
}

// The built-in encoding of a name, as records::builtin_encoding reads it: 0 to 2, or -1. The
// name is in the input area.
__attribute__((export_name("r48_layout_encoding"))) int r48_layout_encoding(std::size_t length) {
  const auto code = records::builtin_encoding(std::string_view(reinterpret_cast<const char*>(area_in), length));
  return code ? static_cast<int>(*code) : -1;
}

}  // extern "C"

#endif  // R48_WASM_LAYOUTS
