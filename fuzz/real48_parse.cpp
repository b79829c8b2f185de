// SPDX-License-Identifier: MIT
// parse_real on arbitrary bytes: never a crash, a whole number exactly when the syntax
// says so, and the same outcome as the literal chain of the reference model; the status
// form agrees.
#include <cstdlib>
#include <string>

#include "real48/real48.h"
#include "tests/real48/reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<real48::ParsedReal> got = real48::parse_real(data, size);
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<reference::Parsed> expected = reference::parse(text);

  if (got.has_value() != expected.has_value()) std::abort();
  if (got) {
    if (got->unconsumed > size || got->unconsumed != expected->unconsumed) std::abort();
    for (int i = 0; i < 6; ++i)
      if (got->value.bytes[i] != expected->value.bytes[i]) std::abort();
    if (real48::real_is_zero(got->value))
      for (int i = 1; i < 6; ++i)
        if (got->value.bytes[i] != 0) std::abort();  // zero is six zero bytes
    if ((got->unconsumed == 0) != reference::matches_number_syntax(text)) std::abort();
  }

  // The status form: the same conversion, and a failed text is out of range as a whole
  // exactly when it has the syntax.
  real48::ParsedReal status_result{};
  const real48::ParseStatus status = real48::parse_real(data, size, status_result);
  if ((status == real48::ParseStatus::ok) != got.has_value()) std::abort();
  if (status_result.unconsumed > size) std::abort();
  if (got) {
    if (status_result.unconsumed != got->unconsumed) std::abort();
    for (int i = 0; i < 6; ++i)
      if (status_result.value.bytes[i] != got->value.bytes[i]) std::abort();
  } else if ((status == real48::ParseStatus::out_of_range && status_result.unconsumed == 0) !=
             reference::matches_number_syntax(text)) {
    std::abort();
  }

  const std::optional<real48::ParsedExponent> exponent = real48::parse_exponent(data, size);
  if (exponent && exponent->stop > size) std::abort();
  return 0;
}
