// SPDX-License-Identifier: MIT
// The per-record work of real48dump --layout and real48pack --layout inside the library: the
// 13 fields of a typical legacy record (the README's price list) to text with format_field,
// and each text back into a record with encode_field, over 10,000 random records. The
// tools' own shapes, quoting and I/O come on top (bench/real48_tools.cpp measures those);
// this says what share of their time the fields take. Also each float width alone, native
// against the exact integer conversions of the WebAssembly build.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "records/float_text.h"
#include "records/record_layout.h"

namespace {

constexpr const char* price_list =
    "name:string[20],qty:int16,price:real48,flag:bool,code:char,date:int32,single:float32,"
    "double:float64,extended:float80,skip[1],count:uint32,label:chars[8],id:uint64,raw:bytes[2]";
constexpr std::size_t record_count = 10000;

struct Records {
  records::Layout layout;
  std::vector<std::uint8_t> data;
};

const Records& sample() {
  static const Records made = [] {
    Records r{records::parse_layout(price_list).layout, {}};
    std::mt19937_64 random(7);
    r.data.resize(record_count * r.layout.record_size);
    for (std::size_t k = 0; k < record_count; ++k) {
      std::uint8_t* record = &r.data[k * r.layout.record_size];
      for (const records::Field& f : r.layout.fields) {
        std::uint8_t* p = record + f.offset;
        for (std::uint32_t i = 0; i < f.size; ++i) p[i] = static_cast<std::uint8_t>(random());
        switch (f.type) {
          case records::FieldType::string:
            p[0] = static_cast<std::uint8_t>(random() % (f.room + 1));
            for (std::uint32_t i = 1; i <= f.room; ++i) p[i] = static_cast<std::uint8_t>('a' + random() % 26);
            break;
          case records::FieldType::chars:
            for (std::uint32_t i = 0; i < f.room; ++i) p[i] = static_cast<std::uint8_t>('A' + random() % 26);
            break;
          case records::FieldType::boolean:
            p[0] = static_cast<std::uint8_t>(random() & 1);
            break;
          case records::FieldType::float80:
            p[7] |= 0x80;                                            // a normal number
            p[8] = static_cast<std::uint8_t>(0xFF - random() % 64);  // of moderate exponent
            p[9] = static_cast<std::uint8_t>(0x3F | (p[9] & 0x80));
            break;
          case records::FieldType::float32:
          case records::FieldType::float64:
            p[f.size - 1] = static_cast<std::uint8_t>((p[f.size - 1] & 0x80) | 0x3F);  // no NaN
            break;
          case records::FieldType::skip:
            std::memset(p, 0, f.size);
            break;
          default:
            break;
        }
      }
    }
    return r;
  }();
  return made;
}

// state.range(0) == 0 leaves the float80 field out: std::to_chars of a long double costs
// more than the other twelve fields together, and most layouts have none.
void FieldsToText(benchmark::State& state) {
  const Records& r = sample();
  const bool with_float80 = state.range(0) != 0;
  std::vector<char> text(records::field_text_room(r.layout));
  std::size_t k = 0, bytes = 0;
  for (auto _ : state) {
    const std::uint8_t* record = &r.data[k * r.layout.record_size];
    for (const records::Field& f : r.layout.fields) {
      if (!with_float80 && f.type == records::FieldType::float80) continue;
      const records::FieldText t =
          records::format_field(f, record, records::Encoding::cp437, text.data(), text.size());
      bytes += t.length;
    }
    benchmark::DoNotOptimize(text.data());
    k = k + 1 == record_count ? 0 : k + 1;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["text_bytes_per_record"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(FieldsToText)->Arg(1)->Arg(0);

void TextToFields(benchmark::State& state) {
  const Records& r = sample();
  // The texts made once, as the packer reads them from a line.
  std::vector<std::string> texts;
  std::vector<char> text(records::field_text_room(r.layout));
  for (std::size_t k = 0; k < record_count; ++k)
    for (const records::Field& f : r.layout.fields) {
      const records::FieldText t = records::format_field(f, &r.data[k * r.layout.record_size],
                                                         records::Encoding::cp437, text.data(), text.size());
      texts.emplace_back(text.data(), t.length);
    }
  std::vector<std::uint8_t> record(r.layout.record_size);
  std::size_t k = 0;
  for (auto _ : state) {
    const std::string* field_text = &texts[k * r.layout.fields.size()];
    for (const records::Field& f : r.layout.fields)
      benchmark::DoNotOptimize(records::encode_field(f, *field_text++, records::Encoding::cp437,
                                                     records::Real48Parse::nearest_double, record.data()));
    benchmark::ClobberMemory();
    k = k + 1 == record_count ? 0 : k + 1;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(TextToFields);

// One float width, native or exact-integer, over the sample's values of that field.
template <int Width, bool Portable>
void FloatToText(benchmark::State& state) {
  const Records& r = sample();
  const char* name = Width == 32 ? "single" : Width == 64 ? "double" : "extended";
  const records::Field* field = nullptr;
  for (const records::Field& f : r.layout.fields)
    if (f.name == name) field = &f;
  char out[records::float_text_room];
  std::size_t k = 0;
  for (auto _ : state) {
    const std::uint8_t* record = &r.data[k * r.layout.record_size];
    char* end;
    if constexpr (Width == 32) {
      const float v = records::read_float32(*field, record);
      end = Portable ? records::portable_put_float32(out, v) : records::put_float32(out, v);
    } else if constexpr (Width == 64) {
      const double v = records::read_float64(*field, record);
      end = Portable ? records::portable_put_float64(out, v) : records::put_float64(out, v);
    } else {
      const records::Extended v = records::read_float80(*field, record);
      end = Portable ? records::portable_put_float80(out, v) : records::put_float80(out, v);
    }
    benchmark::DoNotOptimize(end);
    k = k + 1 == record_count ? 0 : k + 1;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(FloatToText<32, false>)->Name("Float32ToText/native");
BENCHMARK(FloatToText<32, true>)->Name("Float32ToText/exact_integer");
BENCHMARK(FloatToText<64, false>)->Name("Float64ToText/native");
BENCHMARK(FloatToText<64, true>)->Name("Float64ToText/exact_integer");
BENCHMARK(FloatToText<80, false>)->Name("Float80ToText/native");
BENCHMARK(FloatToText<80, true>)->Name("Float80ToText/exact_integer");

}  // namespace

BENCHMARK_MAIN();
