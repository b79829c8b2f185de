// SPDX-License-Identifier: MIT
// What the WebAssembly module exports to its JavaScript loader: the library's C interface
// (real48/real48_c.h, compiled in beside this file) and one fixed exchange area in the
// module's memory, through which the loader passes a chunk of input and reads a chunk of
// output. A fixed area keeps the module free of an allocator and its memory of a known size;
// the loader cuts large inputs into chunks that fit it.
#include <cstddef>
#include <cstdint>

#include "real48/real48_c.h"

namespace {

// 1 MiB in all: half for the chunk going in, half for the chunk coming out. Uninitialised
// storage costs the .wasm file nothing.
constexpr std::size_t half = std::size_t{1} << 19;
alignas(8) unsigned char exchange_in[half];
alignas(8) unsigned char exchange_out[half];

}  // namespace

extern "C" {

__attribute__((export_name("r48_in"))) unsigned char* r48_in() { return exchange_in; }
__attribute__((export_name("r48_out"))) unsigned char* r48_out() { return exchange_out; }
__attribute__((export_name("r48_exchange_size"))) std::size_t r48_exchange_size() { return half; }

// The rest are the library's own functions, exported under their own names.
__attribute__((export_name("r48_to_double"))) void r48_to_double(std::size_t count, std::size_t stride) {
  real48_array_to_double(exchange_in, count, stride, reinterpret_cast<double*>(exchange_out));
}

__attribute__((export_name("r48_from_double"))) std::size_t r48_from_double(std::size_t count) {
  return real48_array_from_double(reinterpret_cast<const double*>(exchange_in), count, exchange_out, 6);
}

// Text in exchange_in[0 .. length); the record goes to exchange_out[0 .. 6).
__attribute__((export_name("r48_parse"))) int r48_parse(std::size_t length) {
  return real48_parse(reinterpret_cast<const char*>(exchange_in), length, exchange_out);
}

// The record in exchange_in[0 .. 6); the text goes to exchange_out, its length returned.
__attribute__((export_name("r48_format"))) std::size_t r48_format(int width, int decimals) {
  return real48_format(exchange_in, real48_form(width, decimals), reinterpret_cast<char*>(exchange_out), half);
}

__attribute__((export_name("r48_exact_decimal"))) std::size_t r48_exact_decimal() {
  return real48_exact_decimal(exchange_in, reinterpret_cast<char*>(exchange_out), half);
}

}  // extern "C"
