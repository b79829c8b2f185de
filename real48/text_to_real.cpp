// Decimal text to Real48: digits accumulated with real_times_ten and real_add, then one
// scaling by a power of ten.
#include <bit>

#include "real48/layout.h"

namespace real48 {

namespace {

constexpr std::uint64_t exact_limit = std::uint64_t{1} << 40;  // integers below 2^40 are exact
constexpr std::uint32_t digit_limit = std::uint32_t{1} << 28;   // 16 * (2^28 - 1) + 15 < 2^32
constexpr int explicit_exponent_limit = 63;
constexpr int deepest_single_scale = -36;  // below this the scaling divides twice
// Any count of fraction digits above this already puts n below -74: one more byte of text
// can never bring it back, so the count saturates here instead of overflowing.
constexpr std::size_t fraction_count_cap = 1000;

bool is_digit(std::uint8_t c) noexcept { return c >= '0' && c <= '9'; }

int hex_value(std::uint8_t c) noexcept {
    if (is_digit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The digit accumulator. While the integer stays below 2^40, each real_times_ten and
// real_add of the chain is exact, so a plain 64-bit integer gives the same bits; the
// first digit that would reach 2^40 moves it to the rounded Real48 chain for good.
struct DigitAccumulator {
    std::uint64_t exact = 0;
    bool rounded = false;
    layout::Word value = layout::zero;
};

layout::Word real_from_exact(std::uint64_t a) noexcept {
    if (a == 0) return layout::zero;
    const int top = std::bit_width(a) - 1;
    return layout::make(false, 129 + top, a << (39 - top));
}

bool accumulate_digit(DigitAccumulator& acc, std::uint8_t digit) noexcept {
    if (!acc.rounded) {
        if (acc.exact * 10 + digit < exact_limit) {  // acc.exact < 2^40: no wrap-around
            acc.exact = acc.exact * 10 + digit;
            return true;
        }
        acc.value = real_from_exact(acc.exact);
        acc.rounded = true;
    }
    const layout::Word times_ten = layout::times_ten(acc.value);
    if (times_ten & layout::overflow) return false;
    const layout::Word sum = layout::add(times_ten, real_from_exact(digit));
    if (sum & layout::overflow) return false;
    acc.value = sum;
    return true;
}

layout::Word accumulated_value(const DigitAccumulator& acc) noexcept {
    return acc.rounded ? acc.value : real_from_exact(acc.exact);
}

}  // namespace

std::optional<ParsedExponent> parse_exponent(const std::uint8_t* text,
                                             std::size_t length) noexcept {
    std::size_t pos = 0;
    if (pos == length) return std::nullopt;
    bool minus = false;
    if (text[pos] == '+' || text[pos] == '-') {
        minus = text[pos] == '-';
        ++pos;
        if (pos == length) return std::nullopt;
    }
    std::uint32_t v = 0;
    if (text[pos] == '$') {
        ++pos;
        if (pos == length) return std::nullopt;
        for (int digit; pos < length && (digit = hex_value(text[pos])) >= 0; ++pos) {
            if (v >= digit_limit) return std::nullopt;  // a ninth significant digit
            v = v * 16 + static_cast<std::uint32_t>(digit);
        }
        if (pos == length) {
            // Two's complement, negated after "-" with wrap-around: -$80000000 stays -2^31.
            const std::uint32_t bits = minus ? 0u - v : v;
            return ParsedExponent{static_cast<std::int32_t>(bits), pos};
        }
    } else {
        for (; pos < length && is_digit(text[pos]); ++pos) {
            if (v >= digit_limit) return std::nullopt;
            v = v * 10 + (text[pos] - '0');
        }
    }
    constexpr std::uint32_t most_negative = std::uint32_t{1} << 31;
    if (v == 0) return ParsedExponent{0, pos};
    if (minus) {
        if (v > most_negative) return std::nullopt;
        return ParsedExponent{static_cast<std::int32_t>(0u - v), pos};
    }
    if (v > most_negative - 1) return std::nullopt;
    return ParsedExponent{static_cast<std::int32_t>(v), pos};
}

std::optional<ParsedReal> parse_real(const std::uint8_t* text, std::size_t length) noexcept {
    if (length == 0) return std::nullopt;
    const bool minus = text[0] == '-';
    std::size_t pos = (text[0] == '+' || minus) ? 1 : 0;

    DigitAccumulator acc;
    const std::size_t integer_start = pos;
    for (; pos < length && is_digit(text[pos]); ++pos)
        if (!accumulate_digit(acc, static_cast<std::uint8_t>(text[pos] - '0'))) return std::nullopt;
    const bool has_integer_digits = pos != integer_start;

    int n = 0;
    if (pos < length && text[pos] == '.') {
        ++pos;
        std::size_t fraction_digits = 0;
        for (; pos < length && is_digit(text[pos]); ++pos) {
            if (!accumulate_digit(acc, static_cast<std::uint8_t>(text[pos] - '0')))
                return std::nullopt;
            if (fraction_digits < fraction_count_cap) ++fraction_digits;
        }
        n = -static_cast<int>(fraction_digits);
    } else if (!has_integer_digits) {
        return std::nullopt;
    }

    if (pos < length && (text[pos] == 'E' || text[pos] == 'e')) {
        ++pos;
        const std::optional<ParsedExponent> exponent = parse_exponent(text + pos, length - pos);
        if (!exponent) return std::nullopt;
        if (exponent->value < -explicit_exponent_limit || exponent->value > explicit_exponent_limit)
            return std::nullopt;
        n += exponent->value;
        pos += exponent->stop;
    }

    layout::Word value = accumulated_value(acc);
    if (n < deepest_single_scale) {
        // A division by 10^36, which cannot overflow.
        value = layout::scale_by_power_of_ten(value, deepest_single_scale);
        n -= deepest_single_scale;
    }
    layout::Word result = layout::scale_by_power_of_ten(value, n);
    if (result & layout::overflow) return std::nullopt;
    if (minus && !layout::is_zero(result)) result |= layout::sign_bit;
    return ParsedReal{layout::to_real(result), length - pos};
}

}  // namespace real48
