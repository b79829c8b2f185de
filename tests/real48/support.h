// Writing Real48 values as their six bytes in file order, "81 00 00 00 00 00".
#pragma once

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

#include "real48/real48.h"

namespace real48 {

inline Real48 from_hex(const std::string& hex) {
    Real48 x{};
    for (int i = 0; i < 6; ++i)
        x.bytes[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(3 * static_cast<std::size_t>(i), 2), nullptr, 16));
    return x;
}

inline std::string to_hex(Real48 x) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X", x.bytes[0], x.bytes[1],
                  x.bytes[2], x.bytes[3], x.bytes[4], x.bytes[5]);
    return text;
}

inline std::string to_hex(const std::optional<Real48>& x) { return x ? to_hex(*x) : "failure"; }

inline bool operator==(Real48 a, Real48 b) {
    for (int i = 0; i < 6; ++i)
        if (a.bytes[i] != b.bytes[i]) return false;
    return true;
}

inline void PrintTo(Real48 x, std::ostream* os) { *os << to_hex(x); }

inline std::string text_of(const RealText& t) { return std::string(t.chars, t.length); }

}  // namespace real48
