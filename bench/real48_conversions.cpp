// The two decimal conversions against the standard library's double conversions, on the
// same 100,000 values: format_real in the 17-column form against std::to_chars in
// scientific form with 10 digits after the point, and parse_real against
// std::from_chars on the texts that format_real made (without the leading blank).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "real48/real48.h"

namespace {

constexpr std::size_t value_count = 100000;

struct Data {
    std::vector<real48::Real48> reals;
    std::vector<double> doubles;  // the same values, exactly: 40 bits fit a double
    std::vector<std::string> texts;
};

const Data& data() {
    static const Data d = [] {
        Data d;
        std::mt19937_64 random(2024);
        while (d.reals.size() < value_count) {
            real48::Real48 x{};
            const std::uint64_t r = random();
            for (int i = 0; i < 6; ++i) x.bytes[i] = static_cast<std::uint8_t>(r >> (8 * i));
            if (real48::real_is_zero(x)) continue;
            const real48::UnpackedReal u = real48::unpack_real(x);
            const double magnitude =
                std::ldexp(static_cast<double>(u.significand), static_cast<int>(u.exponent) - 168);
            d.reals.push_back(x);
            d.doubles.push_back(u.negative ? -magnitude : magnitude);
            const real48::RealText t = real48::format_real(x, real48::real_form(17, -1));
            const std::size_t skip = t.chars[0] == ' ' ? 1 : 0;
            d.texts.emplace_back(t.chars + skip, t.length - skip);
        }
        return d;
    }();
    return d;
}

void FormatReal48(benchmark::State& state) {
    const Data& d = data();
    const std::int16_t form = real48::real_form(17, -1);
    for (auto _ : state) {
        for (const real48::Real48& x : d.reals) {
            real48::RealText t = real48::format_real(x, form);
            benchmark::DoNotOptimize(t);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * d.reals.size()));
}

void FormatDoubleToChars(benchmark::State& state) {
    const Data& d = data();
    char buffer[64];
    for (auto _ : state) {
        for (double v : d.doubles) {
            auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, 10);
            benchmark::DoNotOptimize(r);
            benchmark::DoNotOptimize(buffer);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * d.doubles.size()));
}

void ParseReal48(benchmark::State& state) {
    const Data& d = data();
    for (auto _ : state) {
        for (const std::string& t : d.texts) {
            auto r = real48::parse_real(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * d.texts.size()));
}

void ParseDoubleFromChars(benchmark::State& state) {
    const Data& d = data();
    for (auto _ : state) {
        for (const std::string& t : d.texts) {
            double v;
            auto r = std::from_chars(t.data(), t.data() + t.size(), v);
            benchmark::DoNotOptimize(r);
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * d.texts.size()));
}

BENCHMARK(FormatReal48);
BENCHMARK(FormatDoubleToChars);
BENCHMARK(ParseReal48);
BENCHMARK(ParseDoubleFromChars);

}  // namespace

BENCHMARK_MAIN();
