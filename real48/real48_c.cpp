// SPDX-License-Identifier: MIT
// The C interface: thin wrappers over the C++ functions, so both give the same bits.
#include "real48/real48_c.h"

#include <cstring>

#include "real48/double_bits.h"
#include "real48/real48.h"

namespace {

using namespace real48;

static_assert(static_cast<int>(ParseStatus::ok) == REAL48_OK);
static_assert(static_cast<int>(ParseStatus::not_a_number) == REAL48_NOT_A_NUMBER);
static_assert(static_cast<int>(ParseStatus::out_of_range) == REAL48_OUT_OF_RANGE);
static_assert(REAL48_EXACT_DECIMAL_SIZE == exact_decimal_max_length + 1);
static_assert(REAL48_TEXT_SIZE == real_text_max_length + 1 && REAL48_TEXT_SIZE <= real_text_room);

Real48 load(const void* record) noexcept {
  Real48 x;
  std::memcpy(x.bytes, record, 6);
  return x;
}

void store(const Real48& x, void* record) noexcept { std::memcpy(record, x.bytes, 6); }

real48_status convert(const char* text, std::size_t length, std::uint8_t record[6],
                      ParsedReal& parsed) noexcept {
  const ParseStatus status = parse_real(reinterpret_cast<const std::uint8_t*>(text), length, parsed);
  store(parsed.value, record);  // six zero bytes on failure
  return static_cast<real48_status>(status);
}

// A form of any int held first within -11 to 11, as format_real then holds its int16_t.
std::int16_t held(int form) noexcept {
  return static_cast<std::int16_t>(form < -11 ? -11 : form > 11 ? 11 : form);
}

std::int16_t held_field(int n) noexcept {
  return static_cast<std::int16_t>(n < INT16_MIN ? INT16_MIN : n > INT16_MAX ? INT16_MAX : n);
}

}  // namespace

extern "C" {

real48_status real48_parse(const char* text, std::size_t length, std::uint8_t record[6]) {
  Real48 value;
  const ParseStatus status = parse_whole_real(reinterpret_cast<const std::uint8_t*>(text), length, value);
  store(value, record);  // six zero bytes on failure
  return static_cast<real48_status>(status);
}

real48_status real48_parse_prefix(const char* text, std::size_t length, std::uint8_t record[6],
                                  std::size_t* unconsumed) {
  ParsedReal parsed;
  const real48_status status = convert(text, length, record, parsed);
  if (unconsumed != nullptr) *unconsumed = parsed.unconsumed;
  return status;
}

int real48_form(int width, int decimals) { return real_form(held_field(width), held_field(decimals)); }

std::size_t real48_format(const std::uint8_t record[6], int form, char* buffer, std::size_t size) {
  if (size == 0) return 0;
  // The room beyond what any text needs is not counted: buffer + size could lie past the
  // end of the address space for a caller that passes a huge size for "enough".
  const std::size_t room = size - 1 < real_text_room ? size - 1 : real_text_room;
  char* const end = format_real(load(record), held(form), buffer, buffer + room);
  if (end == nullptr) return 0;  // nothing written
  *end = '\0';
  return static_cast<std::size_t>(end - buffer);
}

std::size_t real48_exact_decimal(const std::uint8_t record[6], char* buffer, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t length = exact_decimal(load(record), buffer, size - 1);
  if (length == 0) return 0;
  buffer[length] = '\0';
  return length;
}

double real48_to_double(const std::uint8_t record[6]) { return real_to_double(load(record)); }

real48_status real48_from_double(double value, std::uint8_t record[6]) {
  const std::optional<Real48> x = real_from_double(value);
  if (x) {
    store(*x, record);
    return REAL48_OK;
  }
  std::memset(record, 0, 6);
  return value != value ? REAL48_NOT_A_NUMBER : REAL48_OUT_OF_RANGE;  // only a NaN is unequal to itself
}

// Each record's address is formed only for a record there is: no pointer steps past the end.
// Each record goes from its load to its store in one register. A record that is not the last
// is read as eight bytes: the two after it lie within the array, and their bits are ignored.
void real48_array_to_double(const void* records, std::size_t count, std::size_t stride, double* values) {
  if (count == 0) return;
  const auto* first = static_cast<const unsigned char*>(records);
  const std::size_t last = count - 1;
  if (stride >= 6) {
    for (std::size_t i = 0; i < last; ++i)
      values[i] = layout::word_to_double(layout::load_eight(first + i * stride));
  } else {
    for (std::size_t i = 0; i < last; ++i)
      values[i] = layout::word_to_double(layout::load_six(first + i * stride));
  }
  values[last] = layout::word_to_double(layout::load_six(first + last * stride));
}

// In a packed array a record is stored as eight bytes once the next record is known to
// convert: the two extra bytes are the next record's first two, which its own store then
// writes. So the stores never split a record, and the record of a failing value and those
// after it are left as they were. Records spaced further apart get four bytes and two, so
// that nothing between them is written.
std::size_t real48_array_from_double(const double* values, std::size_t count, void* records,
                                     std::size_t stride) {
  auto* first = static_cast<unsigned char*>(records);
  if (stride != 6) {
    for (std::size_t i = 0; i < count; ++i) {
      const layout::Word w = layout::word_from_double(values[i]);
      if (w & layout::overflow) return i;
      layout::store_six(w, first + i * stride);
    }
    return count;
  }
  if (count == 0) return 0;
  layout::Word held = layout::word_from_double(values[0]);
  if (held & layout::overflow) return 0;
  for (std::size_t i = 1; i < count; ++i) {
    const layout::Word w = layout::word_from_double(values[i]);
    if (w & layout::overflow) {
      layout::store_six(held, first + (i - 1) * 6);
      return i;
    }
    layout::store_eight(held, first + (i - 1) * 6);
    held = w;
  }
  layout::store_six(held, first + (count - 1) * 6);
  return count;
}

}  // extern "C"
