// Real48 arithmetic on 48-bit working significands: the significand in bits 47 to 8 and
// eight round bits below it. Every operation rounds once, to nearest, ties away from zero.
#include <bit>

#include "real48/real48.h"

namespace real48 {

namespace {

constexpr std::uint64_t bit47 = std::uint64_t{1} << 47;  // a normalised working significand
constexpr std::uint64_t bit48 = std::uint64_t{1} << 48;  // carry out of the working significand
constexpr std::uint64_t half_unit = 128;                 // half a unit of bit 8, the last kept bit
constexpr int largest_exponent = 255;

// Rounds a normalised working significand W (bit 47 set) and packs it with exponent E.
std::optional<Real48> finish_result(bool negative, int exponent, std::uint64_t working) noexcept {
    working += half_unit;
    if (working >= bit48) {
        working = bit47;
        ++exponent;
    }
    if (exponent <= 0) return Real48{};
    if (exponent > largest_exponent) return std::nullopt;
    return pack_real({negative, static_cast<std::uint8_t>(exponent), working >> 8});
}

// |x| - |y| for |x| > |y|, with the sign of x. The difference is formed as
// floor(m(x) * 2^23 - m(y) * 2^(23 - d)): m(x) * 2^23 < 2^63 fits, and cutting below an
// integer unit never moves a rounding decision that lies at bit 1 or above.
std::optional<Real48> subtract_magnitudes(UnpackedReal x, UnpackedReal y) noexcept {
    constexpr int guard = 23;
    const int d = x.exponent - y.exponent;
    // d >= 42: |y| < 2^(e(x) - 170), under half a unit even of the binade below x.
    if (d >= 42) return pack_real(x);
    std::uint64_t lower = y.significand;
    if (d <= guard) {
        lower <<= guard - d;
    } else {
        const int cut = d - guard;
        lower = (lower + (std::uint64_t{1} << cut) - 1) >> cut;  // ceiling: the floor of the difference
    }
    const std::uint64_t difference = (x.significand << guard) - lower;
    if (difference == 0) return Real48{};
    const int width = std::bit_width(difference);
    int exponent = x.exponent - guard + (width - 40);
    std::uint64_t significand;
    if (width <= 40) {
        significand = difference << (40 - width);
    } else {
        const int shift = width - 40;
        significand = difference >> shift;
        if ((difference >> (shift - 1)) & 1) ++significand;
        if (significand == (hidden_bit << 1)) {
            significand = hidden_bit;
            ++exponent;
        }
    }
    if (exponent <= 0) return Real48{};
    return pack_real({x.negative, static_cast<std::uint8_t>(exponent), significand});
}

}  // namespace

std::optional<Real48> real_times_ten(Real48 x) noexcept {
    if (real_is_zero(x)) return x;
    const UnpackedReal u = unpack_real(x);
    const std::uint64_t working = u.significand << 8;
    std::uint64_t scaled = working + working / 4;  // 1.25 * W, exact: the round bits are zero
    int exponent = u.exponent;
    if (scaled >= bit48) {
        scaled >>= 1;  // the bit dropped is 0
        ++exponent;
    }
    scaled += half_unit;
    if (scaled >= bit48) {
        scaled = bit47;
        ++exponent;
    }
    exponent += 3;  // the remaining factor 8
    if (exponent > largest_exponent) return std::nullopt;
    return pack_real({false, static_cast<std::uint8_t>(exponent), scaled >> 8});
}

std::optional<Real48> real_add(Real48 x, Real48 y) noexcept {
    if (real_is_zero(y)) return x;
    if (real_is_zero(x)) return y;
    UnpackedReal large = unpack_real(x);
    UnpackedReal small = unpack_real(y);
    if (large.exponent < small.exponent ||
        (large.exponent == small.exponent && large.significand < small.significand)) {
        const UnpackedReal swap = large;
        large = small;
        small = swap;
    }
    if (large.negative != small.negative) return subtract_magnitudes(large, small);
    const int d = large.exponent - small.exponent;
    // d >= 41: the smaller operand is less than half a unit in the larger one's last place.
    if (d >= 41) return pack_real(large);
    std::uint64_t total = (large.significand << 8) + ((small.significand << 8) >> d);
    int exponent = large.exponent;
    if (total >= bit48) {
        total >>= 1;
        ++exponent;
    }
    return finish_result(large.negative, exponent, total);
}

std::optional<Real48> real_multiply(Real48 x, Real48 y) noexcept {
    if (real_is_zero(x) || real_is_zero(y)) return Real48{};
    const UnpackedReal a = unpack_real(x);
    const UnpackedReal b = unpack_real(y);
    // The top 48 bits of (m(x) * 2^8) * (m(y) * 2^8), that is floor(m(x) * m(y) / 2^32),
    // from 20-bit halves: every partial product and sum below stays under 2^62.
    constexpr std::uint64_t low_mask = (std::uint64_t{1} << 20) - 1;
    const std::uint64_t ah = a.significand >> 20, al = a.significand & low_mask;
    const std::uint64_t bh = b.significand >> 20, bl = b.significand & low_mask;
    const std::uint64_t middle = ah * bl + al * bh;  // < 2^41
    std::uint64_t product = ((ah * bh) << 8) + (((middle << 20) + al * bl) >> 32);
    int exponent = a.exponent + b.exponent - 128;
    if (product < bit47) {
        product <<= 1;
        --exponent;
    }
    return finish_result(a.negative != b.negative, exponent, product);
}

std::optional<Real48> real_divide(Real48 x, Real48 y) noexcept {
    if (real_is_zero(y)) return std::nullopt;
    if (real_is_zero(x)) return Real48{};
    const UnpackedReal a = unpack_real(x);
    const UnpackedReal b = unpack_real(y);
    // floor(m(x) * 2^41 / m(y)) in two exact steps, 23 bits and then 18: m(x) * 2^23 and
    // the remainder (below m(y) < 2^40) times 2^18 both stay under 2^64. Same quotient as
    // the bit-by-bit restoring division.
    const std::uint64_t high = a.significand << 23;
    const std::uint64_t remainder = (high % b.significand) << 18;
    const std::uint64_t quotient = ((high / b.significand) << 18) + remainder / b.significand;
    std::uint64_t working = quotient << 6;
    int exponent = a.exponent - b.exponent + 129;
    if (working < bit47) {
        working <<= 1;
        --exponent;
    }
    return finish_result(a.negative != b.negative, exponent, working);
}

Real48 real_from_integer(std::int32_t a) noexcept {
    if (a == 0) return Real48{};
    const bool negative = a < 0;
    const std::uint32_t magnitude =
        negative ? 0u - static_cast<std::uint32_t>(a) : static_cast<std::uint32_t>(a);
    const int top = std::bit_width(magnitude) - 1;
    return pack_real({negative, static_cast<std::uint8_t>(129 + top),
                      std::uint64_t{magnitude} << (39 - top)});
}

const Real48 power_of_ten_table[10] = {
    {{0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},  // 10^0
    {{0x8E, 0x00, 0x00, 0x00, 0x40, 0x1C}},  // 10^4
    {{0x9B, 0x00, 0x00, 0x20, 0xBC, 0x3E}},  // 10^8
    {{0xA8, 0x00, 0x10, 0xA5, 0xD4, 0x68}},  // 10^12
    {{0xB6, 0x04, 0xBF, 0xC9, 0x1B, 0x0E}},  // 10^16, the last exact entry
    {{0xC3, 0xAC, 0xC5, 0xEB, 0x78, 0x2D}},  // 10^20
    {{0xD0, 0xCD, 0xCE, 0x1B, 0xC2, 0x53}},  // 10^24
    {{0xDE, 0xF9, 0x78, 0x39, 0x3F, 0x01}},  // 10^28
    {{0xEB, 0x2B, 0xA8, 0xAD, 0xC5, 0x1D}},  // 10^32
    {{0xF8, 0xC9, 0x7B, 0xCE, 0x97, 0x40}},  // 10^36
};

namespace {
// power_of_ten_table[n / 4] times ten (n mod 4) times, for every n, written out once so
// that a power costs a lookup; the tests rebuild every entry through that chain.
const Real48 chained_powers[39] = {
    {{0x81, 0x00, 0x00, 0x00, 0x00, 0x00}}, {{0x84, 0x00, 0x00, 0x00, 0x00, 0x20}},
    {{0x87, 0x00, 0x00, 0x00, 0x00, 0x48}}, {{0x8A, 0x00, 0x00, 0x00, 0x00, 0x7A}},
    {{0x8E, 0x00, 0x00, 0x00, 0x40, 0x1C}}, {{0x91, 0x00, 0x00, 0x00, 0x50, 0x43}},
    {{0x94, 0x00, 0x00, 0x00, 0x24, 0x74}}, {{0x98, 0x00, 0x00, 0x80, 0x96, 0x18}},
    {{0x9B, 0x00, 0x00, 0x20, 0xBC, 0x3E}}, {{0x9E, 0x00, 0x00, 0x28, 0x6B, 0x6E}},
    {{0xA2, 0x00, 0x00, 0xF9, 0x02, 0x15}}, {{0xA5, 0x00, 0x40, 0xB7, 0x43, 0x3A}},
    {{0xA8, 0x00, 0x10, 0xA5, 0xD4, 0x68}}, {{0xAC, 0x00, 0x2A, 0xE7, 0x84, 0x11}},
    {{0xAF, 0x80, 0xF4, 0x20, 0xE6, 0x35}}, {{0xB2, 0xA0, 0x31, 0xA9, 0x5F, 0x63}},
    {{0xB6, 0x04, 0xBF, 0xC9, 0x1B, 0x0E}}, {{0xB9, 0xC5, 0x2E, 0xBC, 0xA2, 0x31}},
    {{0xBC, 0x76, 0x3A, 0x6B, 0x0B, 0x5E}}, {{0xC0, 0x8A, 0x04, 0x23, 0xC7, 0x0A}},
    {{0xC3, 0xAC, 0xC5, 0xEB, 0x78, 0x2D}}, {{0xC6, 0x17, 0xB7, 0x26, 0xD7, 0x58}},
    {{0xCA, 0x6E, 0x32, 0x78, 0x86, 0x07}}, {{0xCD, 0x0A, 0x3F, 0x16, 0x68, 0x29}},
    {{0xD0, 0xCD, 0xCE, 0x1B, 0xC2, 0x53}}, {{0xD4, 0x40, 0x61, 0x51, 0x59, 0x04}},
    {{0xD7, 0x90, 0xB9, 0xA5, 0x6F, 0x25}}, {{0xDA, 0xF4, 0x27, 0x8F, 0xCB, 0x4E}},
    {{0xDE, 0xF9, 0x78, 0x39, 0x3F, 0x01}}, {{0xE1, 0x37, 0xD7, 0x07, 0x8F, 0x21}},
    {{0xE4, 0x05, 0xCD, 0xC9, 0xF2, 0x49}}, {{0xE7, 0x46, 0x40, 0x7C, 0x6F, 0x7C}},
    {{0xEB, 0x2B, 0xA8, 0xAD, 0xC5, 0x1D}}, {{0xEE, 0x36, 0x12, 0x19, 0x37, 0x45}},
    {{0xF1, 0xC4, 0x56, 0xDF, 0x84, 0x76}}, {{0xF5, 0x3B, 0x96, 0x0B, 0x13, 0x1A}},
    {{0xF8, 0xC9, 0x7B, 0xCE, 0x97, 0x40}}, {{0xFB, 0xBB, 0x1A, 0xC2, 0xBD, 0x70}},
    {{0xFF, 0xB5, 0x50, 0x99, 0x76, 0x16}},
};
}  // namespace

Real48 power_of_ten(int n) noexcept {
    if (n < 0) n = 0;
    if (n > 38) n = 38;
    return chained_powers[n];
}

std::optional<Real48> scale_by_power_of_ten(Real48 x, int k) noexcept {
    if (k < -38 || k > 38) return std::nullopt;
    if (k >= 0) return real_multiply(x, power_of_ten(k));
    return real_divide(x, power_of_ten(-k));
}

}  // namespace real48
