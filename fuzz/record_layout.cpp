// SPDX-License-Identifier: MIT
// The layout parser on arbitrary text: never a crash; a layout it takes keeps every rule
// (names, counts, bounds, no overlap) and reads back the same from its own plain spelling;
// a layout it refuses has a one-line ASCII message. Then the fields of a record made of the
// input bytes: each shows as text, and the numbers and bytes go back from it bit for bit.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "records/record_layout.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool valid_name(const std::string& name) {
  if (name.empty()) return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (const char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return name != "record" && name != "offset" && name != "file";
}

std::string plain_spelling(const records::Layout& layout) {
  std::string text;
  for (const records::Field& f : layout.fields) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "x" + string.
    if (!f.name.empty()) text.append(f.name).append(":");
    text.append(records::type_name(f.type));
    if (f.type == records::FieldType::string || f.type == records::FieldType::chars ||
        f.type == records::FieldType::bytes || f.type == records::FieldType::skip)
      text.append("[").append(std::to_string(f.room)).append("]");
    text.append("@").append(std::to_string(f.offset)).append("\n");
  }
  return text;
}

bool goes_back_bit_for_bit(records::FieldType type) {
  switch (type) {
    case records::FieldType::boolean:
    case records::FieldType::character:
    case records::FieldType::string:
    case records::FieldType::chars:
    case records::FieldType::skip:
    case records::FieldType::real48:  // a zero pattern comes back as six zero bytes
      return false;
    default:
      return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte, when it is a digit, asks for a record size of that many times 7 bytes.
  std::uint64_t record_size = 0;
  std::size_t skip = 0;
  if (size > 0 && data[0] >= '1' && data[0] <= '9') {
    record_size = std::uint64_t{7} * (data[0] - '0');
    skip = 1;
  }
  const std::string_view text(reinterpret_cast<const char*>(data) + skip, size - skip);
  const records::LayoutResult result = records::parse_layout(text, record_size);
  if (!result.ok()) {
    check(!result.error.message.empty());
    for (const char c : result.error.message) check(c >= 0x20 && c < 0x7F);
    return 0;
  }
  const records::Layout& layout = result.layout;
  check(!layout.fields.empty());
  check(record_size == 0 ? layout.record_size == layout.end : layout.record_size == record_size);
  check(layout.end <= layout.record_size && layout.record_size <= records::max_record_size);
  bool shown = false;
  std::vector<bool> taken(layout.record_size, false);
  for (std::size_t k = 0; k < layout.fields.size(); ++k) {
    const records::Field& f = layout.fields[k];
    shown = shown || records::is_shown(f);
    check(f.name.empty() ? f.type == records::FieldType::skip : valid_name(f.name));
    for (std::size_t j = 0; j < k; ++j) check(f.name.empty() || layout.fields[j].name != f.name);
    check(f.size >= 1 && f.offset + f.size <= layout.record_size);
    if (f.type == records::FieldType::string) check(f.room >= 1 && f.room <= 255 && f.size == f.room + 1);
    for (std::uint32_t b = f.offset; b < f.offset + f.size; ++b) {
      check(!taken[b]);
      taken[b] = true;
    }
  }
  check(shown);

  const records::LayoutResult again = records::parse_layout(plain_spelling(layout), record_size);
  check(again.ok() && again.layout.fields.size() == layout.fields.size() &&
        again.layout.record_size == layout.record_size);
  for (std::size_t k = 0; k < layout.fields.size(); ++k) {
    const records::Field &a = layout.fields[k], &b = again.layout.fields[k];
    check(a.name == b.name && a.type == b.type && a.offset == b.offset && a.size == b.size &&
          a.room == b.room);
  }

  // A record of the input's bytes over and over, each field as text and back.
  std::vector<std::uint8_t> record(layout.record_size), back(layout.record_size);
  for (std::size_t k = 0; k < record.size(); ++k) record[k] = data[k % size];
  std::vector<char> out(records::field_text_room(layout));
  for (const records::Field& f : layout.fields) {
    for (const records::Encoding encoding : {records::Encoding::cp437, records::Encoding::utf8}) {
      const records::FieldText t = records::format_field(f, record.data(), encoding, out.data(), out.size());
      check(t.length <= records::field_text_room(f));
      const std::string_view shown_text(out.data(), t.length);
      const records::EncodeStatus status =
          records::encode_field(f, shown_text, encoding, records::Real48Parse::nearest_double, back.data());
      if (goes_back_bit_for_bit(f.type)) {
        check(status == records::EncodeStatus::ok);
        check(std::memcmp(back.data() + f.offset, record.data() + f.offset, f.size) == 0);
      }
    }
  }
  return 0;
}
