# SPDX-License-Identifier: MIT
"""An independent Real48 decoder and encoder for the tests, written from the format's
definition with Python integers and fractions (never the code under test):

    byte 0        exponent byte e, biased by 129; e = 0 is zero whatever the rest holds
    bytes 1 to 5  a little-endian 40-bit number: fraction f in bits 0 to 38, sign in bit 39
    value = (-1)^sign * (1 + f / 2^39) * 2^(e - 129)

Rounding to Real48: to the nearest, an exact half away from zero; a rounded magnitude below
2^-128 is zero (six zero bytes), above the largest value there is none.
"""
import math
from fractions import Fraction

import numpy as np

LARGEST = Fraction(2**127 - 2**87)


def decode(record):
    """The exact value of six bytes as a Fraction, and the sign bit."""
    e = record[0]
    bits = int.from_bytes(record[1:6], "little")
    negative = bool(bits >> 39)
    if e == 0:
        return Fraction(0), negative
    m = (1 << 39) | (bits & ((1 << 39) - 1))
    value = Fraction(m) * Fraction(2) ** (e - 129 - 39)
    return (-value if negative else value), negative


def to_double(record):
    value, negative = decode(record)
    if value == 0:
        return -0.0 if negative else 0.0
    return float(value)  # exact: 40 significant bits, exponents far inside a double's


def decode_array(data):
    """Every record of a packed buffer to float64 with numpy, bit by bit."""
    raw = np.frombuffer(bytes(data), dtype=np.uint8).reshape(-1, 6).astype(np.uint64)
    e = raw[:, 0].astype(np.int64)
    bits = sum(raw[:, 1 + i] << np.uint64(8 * i) for i in range(5))
    negative = (bits >> np.uint64(39)) & np.uint64(1)
    m = (bits & np.uint64((1 << 39) - 1)) | np.uint64(1 << 39)
    magnitude = np.where(e == 0, 0.0, np.ldexp(m.astype(np.float64), (e - 168).astype(np.int32)))
    return np.where(negative == 1, -magnitude, magnitude)


def nearest(x):
    """The six bytes of the Real48 nearest to a Fraction; None when it is beyond the largest."""
    if x == 0:
        return bytes(6)
    magnitude = abs(x)
    # 2^(k-1) <= magnitude < 2^k
    k = magnitude.numerator.bit_length() - magnitude.denominator.bit_length()
    if Fraction(2) ** k <= magnitude:
        k += 1
    elif Fraction(2) ** (k - 1) > magnitude:
        k -= 1
    scaled = magnitude / Fraction(2) ** (k - 40)  # 2^39 <= scaled < 2^40
    q = math.floor(scaled + Fraction(1, 2))  # an exact half goes up: away from zero
    if q == 1 << 40:
        q, k = q >> 1, k + 1
    byte = k - 1 + 129
    if byte <= 0:
        return bytes(6)
    if byte > 255:
        return None
    f = (q - (1 << 39)) | ((1 << 39) if x < 0 else 0)
    return bytes([byte]) + f.to_bytes(5, "little")


def from_double(d):
    """A double's Real48: rounded from its own bits; None for NaN, the infinities and beyond."""
    if math.isnan(d) or math.isinf(d):
        return None
    return nearest(Fraction(d))


def exact_decimal(record):
    """The exact decimal value, with no exponent and no trailing zero."""
    value, negative = decode(record)
    magnitude = abs(value)
    whole = magnitude.numerator // magnitude.denominator
    rest = magnitude - whole
    digits = ""
    while rest:
        rest *= 10
        digit = rest.numerator // rest.denominator
        digits += str(digit)
        rest -= digit
    text = str(whole) + ("." + digits if digits else "")
    return ("-" if negative else "") + text
