// SPDX-License-Identifier: MIT
// Included before every source of the WebAssembly build: the C++ library of emscripten's
// older releases has <bit> without std::bit_cast. The compiler's builtin does the same.
#pragma once
#include <bit>
#include <type_traits>
#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>);
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
