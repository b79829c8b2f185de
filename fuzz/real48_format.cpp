// SPDX-License-Identifier: MIT
// format_real on arbitrary six bytes and forms: never a crash, the stated layout, and the
// same text as the reference model's decimal rounding.
#include <cstdlib>
#include <cstring>
#include <string>

#include "real48/real48.h"
#include "tests/real48/reference.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void check_scientific(const std::string& t, int shown, bool negative) {
  const std::size_t expected = static_cast<std::size_t>(shown == 1 ? 6 : shown + 6);
  if (t.size() != expected) std::abort();
  if (t[0] != (negative ? '-' : ' ') || !is_digit(t[1])) std::abort();
  std::size_t i = 2;
  if (shown >= 2) {
    if (t[i++] != '.') std::abort();
    for (int k = 1; k < shown; ++k)
      if (!is_digit(t[i++])) std::abort();
  }
  if (t[i] != 'E' || (t[i + 1] != '+' && t[i + 1] != '-')) std::abort();
  if (t[i + 2] < '0' || t[i + 2] > '3' || !is_digit(t[i + 3])) std::abort();
}

void check_fixed(const std::string& t, int decimals, bool negative) {
  if (t.empty() || t.size() > 52) std::abort();
  std::size_t i = 0;
  if (negative && t[i++] != '-') std::abort();
  const std::size_t integer_start = i;
  while (i < t.size() && is_digit(t[i])) ++i;
  if (i == integer_start || i - integer_start > 39) std::abort();
  if (decimals == 0) {
    if (i != t.size()) std::abort();
    return;
  }
  if (t[i++] != '.' || t.size() - i != static_cast<std::size_t>(decimals)) std::abort();
  for (; i < t.size(); ++i)
    if (!is_digit(t[i])) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  real48::Real48 x{};
  for (int i = 0; i < 6; ++i) x.bytes[i] = data[i];
  // Two more bytes are the form itself, four more a width and a count of decimals, one
  // more the room given to the form that writes into the caller's storage.
  std::int16_t form = -11;
  if (size >= 10) {
    const auto width = static_cast<std::int16_t>(data[6] | (data[7] << 8));
    const auto decimals = static_cast<std::int16_t>(data[8] | (data[9] << 8));
    form = real48::real_form(width, decimals);
    if (form < -11 || form > 11 || (decimals < 0 && form > -2)) std::abort();
  } else if (size >= 8) {
    form = static_cast<std::int16_t>(data[6] | (data[7] << 8));
  }
  const real48::RealText text = real48::format_real(x, form);
  const std::string t(text.chars, text.length);
  const int held = form < -11 ? -11 : form > 11 ? 11 : form;
  const bool negative = real48::real_is_negative(x);
  if (held < 0)
    check_scientific(t, -held, negative);
  else
    check_fixed(t, held, negative);
  if (t != reference::format(x, held)) std::abort();
  if (text.chars[text.length] != 0) std::abort();  // the zero byte after the text

  // Into the caller's storage: the same text in place, or with less room copied when it
  // fits and refused (nothing written) when it does not.
  char room[real48::real_text_room + 1];
  std::memset(room, '#', sizeof room);
  const char* end = real48::format_real(x, form, room, room + real48::real_text_room);
  if (end == nullptr || std::string(static_cast<const char*>(room), end) != t) std::abort();
  if (room[real48::real_text_room] != '#') std::abort();
  const std::size_t short_room = size >= 11 ? data[10] % (t.size() + 2) : t.size();
  std::memset(room, '#', sizeof room);
  end = real48::format_real(x, form, room, room + short_room);
  if (short_room < t.size()) {
    if (end != nullptr || room[0] != '#') std::abort();
  } else {
    if (end != room + t.size() || std::string(static_cast<const char*>(room), end) != t) std::abort();
    if (room[t.size()] != '#') std::abort();
  }

  const real48::RealText seventeen = real48::format_real(x, -11);
  check_scientific(std::string(seventeen.chars, seventeen.length), 11, negative);
  return 0;
}
