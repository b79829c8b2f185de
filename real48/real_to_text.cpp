// Real48 to decimal text: one scaling into [1, 10), twelve exact digits, one decimal
// rounding, then the scientific or the fixed layout.
#include "real48/layout.h"

namespace real48 {

namespace {

constexpr int digit_count = 12;
constexpr int most_shown_digits = 11;

__extension__ typedef unsigned __int128 uint128;  // GCC and Clang: exact 64 x 64 products

// The digits being shown: digits past `length` (the end mark) read as '0'.
struct ShownDigits {
    char digits[digit_count];
    int length;
    int exponent;
};

char digit_at(const ShownDigits& s, int index) noexcept {
    return index < s.length ? s.digits[index] : '0';
}

// Rounds half up, in magnitude, to `kept` significant digits (0 to 11).
void round_to(ShownDigits& s, int kept) noexcept {
    const bool up = digit_at(s, kept) >= '5';
    s.length = kept;
    if (!up) return;
    while (s.length > 0 && s.digits[s.length - 1] == '9') --s.length;
    if (s.length == 0) {
        s.digits[0] = '1';
        s.length = 1;
        ++s.exponent;
        return;
    }
    ++s.digits[s.length - 1];
}

struct TextBuilder {
    RealText text{};
    void put(char c) noexcept { text.chars[text.length++] = c; }
};

}  // namespace

RealDigits real48_digits(Real48 x) noexcept {
    RealDigits result{};
    if (x.bytes[0] == 0) {
        for (char& d : result.digits) d = '0';
        return result;
    }
    // 77/256 = 0.30078 stands for log10(2) = 0.30103; the shift rounds towards minus
    // infinity, as an arithmetic shift of the 16-bit product does.
    const std::int16_t estimate = static_cast<std::int16_t>(77 * (x.bytes[0] - 128) + 5);
    int n = estimate >> 8;
    if (n < -38) n = -38;  // only e = 1 gives -39
    // The power is at most 10^38 and the result lies between 0.1 and 10: never a failure.
    layout::Word v = layout::scale_by_power_of_ten(layout::magnitude(layout::to_word(x)), -n);
    if (layout::exponent(v) < 129) {
        v = layout::times_ten(v);
        --n;
    }
    // v in [1, 10): exponent byte 129 to 132, so the shift is 0 to 3 places and `fixed` is
    // v with 44 fraction bits. Taking its integer part twelve times and multiplying the
    // rest by ten yields the decimal digits of floor(fixed * 10^11 / 2^44), which one
    // product gives at once: fixed * 10^11 < 2^48 * 2^37 fits 128 bits.
    const std::uint64_t fixed = (layout::significand(v) << 8) >> (132 - layout::exponent(v));
    std::uint64_t cut = static_cast<std::uint64_t>((static_cast<uint128>(fixed) * 100000000000ull) >> 44);
    for (int i = digit_count - 1; i >= 0; --i, cut /= 10) result.digits[i] = static_cast<char>('0' + cut % 10);
    result.exponent = static_cast<std::int16_t>(n);
    return result;
}

std::int16_t real_form(std::int16_t width, std::int16_t decimals) noexcept {
    if (decimals >= 0) return decimals > most_shown_digits ? most_shown_digits : decimals;
    int n = width - 6;  // the sign, the point and "E+dd" take six columns
    if (n < 2) n = 2;
    if (n > most_shown_digits) n = most_shown_digits;
    return static_cast<std::int16_t>(-n);
}

RealText format_real(Real48 x, std::int16_t form) noexcept {
    int f = form;
    if (f < -most_shown_digits) f = -most_shown_digits;
    if (f > most_shown_digits) f = most_shown_digits;

    const RealDigits raw = real48_digits(x);
    ShownDigits s{};
    for (int i = 0; i < digit_count; ++i) s.digits[i] = raw.digits[i];
    s.length = digit_count;
    s.exponent = raw.exponent;

    const bool negative = layout::is_negative(layout::to_word(x));
    TextBuilder out;
    if (f < 0) {
        const int shown = -f;
        round_to(s, shown);
        out.put(negative ? '-' : ' ');
        out.put(digit_at(s, 0));
        if (shown >= 2) {
            out.put('.');
            for (int i = 1; i < shown; ++i) out.put(digit_at(s, i));
        }
        out.put('E');
        out.put(s.exponent >= 0 ? '+' : '-');
        const int e = s.exponent >= 0 ? s.exponent : -s.exponent;  // at most 39
        out.put(static_cast<char>('0' + e / 10));
        out.put(static_cast<char>('0' + e % 10));
        return out.text;
    }

    const int decimals = f;
    const int significant = decimals + s.exponent + 1;
    if (significant < 0)
        s.length = 0;  // nothing significant is left: every digit reads '0'
    else
        round_to(s, significant > most_shown_digits ? most_shown_digits : significant);

    int next = 0;  // one reading position for the whole text
    if (negative) out.put('-');
    if (s.exponent < 0) {
        out.put('0');
    } else {
        for (int i = 0; i <= s.exponent; ++i) out.put(digit_at(s, next++));
    }
    if (decimals == 0) return out.text;
    out.put('.');
    int written = 0;
    if (s.exponent <= -2) {
        const int zeros = -s.exponent - 1;
        for (; written < zeros && written < decimals; ++written) out.put('0');
    }
    for (; written < decimals; ++written) out.put(digit_at(s, next++));
    return out.text;
}

}  // namespace real48
