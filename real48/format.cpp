// The Real48 byte layout: zero test, sign, and the unpacked (sign, exponent, significand).
#include "real48/real48.h"

namespace real48 {

namespace {
constexpr std::uint8_t sign_bit = 0x80;  // bit 7 of byte 5
}  // namespace

bool real_is_zero(Real48 x) noexcept { return x.bytes[0] == 0; }

bool real_is_negative(Real48 x) noexcept { return (x.bytes[5] & sign_bit) != 0; }

Real48 real_magnitude(Real48 x) noexcept {
    x.bytes[5] = static_cast<std::uint8_t>(x.bytes[5] & ~sign_bit);
    return x;
}

UnpackedReal unpack_real(Real48 x) noexcept {
    std::uint64_t fraction = 0;
    for (int i = 5; i >= 1; --i) fraction = (fraction << 8) | x.bytes[i];
    return {(fraction & hidden_bit) != 0, x.bytes[0], hidden_bit | (fraction & (hidden_bit - 1))};
}

Real48 pack_real(UnpackedReal parts) noexcept {
    std::uint64_t low = parts.significand & (hidden_bit - 1);
    if (parts.negative) low |= hidden_bit;
    Real48 x{};
    x.bytes[0] = parts.exponent;
    for (int i = 1; i <= 5; ++i, low >>= 8) x.bytes[i] = static_cast<std::uint8_t>(low);
    return x;
}

}  // namespace real48
