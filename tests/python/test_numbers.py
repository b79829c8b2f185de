# SPDX-License-Identifier: MIT
"""The number functions of the installed package against the independent reference."""
import math
import mmap
import random
import struct
from fractions import Fraction

import numpy as np
import pytest

import real48
import reference

rng = random.Random(48)


def random_records(count, zero_exponent_too=True):
    data = bytearray(rng.randbytes(6 * count))
    # Every exponent byte at least once, 0 (zero with a sign and any fraction) included.
    for i in range(min(count, 256)):
        data[6 * i] = i
    if not zero_exponent_too:
        data[0::6] = bytes(b or 1 for b in data[0::6])
    return bytes(data)


def bits(values):
    return np.asarray(values, dtype=np.float64).view(np.uint64)


def double_of(pattern):
    return struct.unpack("<d", struct.pack("<Q", pattern))[0]


# Doubles of every class, each with the reason it is a corner.
DOUBLE_CORNERS = [
    (0.0, "positive zero"),
    (-0.0, "negative zero: six zero bytes, no signed zero"),
    (5e-324, "smallest subnormal"),
    (double_of(0x000FFFFFFFFFFFFF), "largest subnormal"),
    (2.2250738585072014e-308, "smallest normal"),
    (2.0**-129, "below the smallest Real48"),
    (2.0**-128, "smallest Real48"),
    (2.0**-128 * (1 - 2.0**-41), "an exact half below 2^-128: rounds up to it"),
    (2.0**-128 * (1 - 2.0**-40), "rounds below 2^-128: zero"),
    (1.0 + 2.0**-40, "an exact half: away from zero"),
    (-(1.0 + 2.0**-40), "a negative exact half: away from zero"),
    (1.0 + 2.0**-40 - 2.0**-52, "just below a half: down"),
    (2.0 - 2.0**-52, "rounds up into the next power of two"),
    (0.1, "inexact decimal"),
    (123.456, "the README's number"),
    (float(2**127 - 2**87), "largest Real48"),
    (float(2**127 - 2**86) - 2.0**74, "just below the half above the largest: the largest"),
    (2.0**40, "2^40: integers up to it are exact"),
    (float(2**40 + 1), "2^40 + 1: 41 bits, an exact half"),
    (-1.7e38, "negative, near the largest"),
]
NO_REAL48 = [
    (float(2**127 - 2**86), "the half above the largest: away from zero, past it"),
    (2.0**127, "2^127"),
    (1.7976931348623157e308, "largest double"),
    (math.inf, "infinity"),
    (-math.inf, "negative infinity"),
    (math.nan, "NaN"),
    (double_of(0xFFF0000000000001), "NaN with a payload and the sign set"),
]


def test_to_float64_every_exponent_and_sign_to_the_bit():
    data = random_records(20000)
    got = real48.to_float64(data)
    assert got.dtype == np.float64 and got.shape == (20000,)
    assert np.array_equal(bits(got), bits(reference.decode_array(data)))
    # The numpy decoder itself against the exact fractions, on a sample.
    for i in range(0, 20000, 97):
        assert bits(got[i]) == bits(reference.to_double(data[6 * i : 6 * i + 6]))


@pytest.mark.parametrize(
    "make",
    [bytes, bytearray, memoryview, lambda d: np.frombuffer(d, np.uint8), lambda d: np.frombuffer(d, "V6")],
    ids=["bytes", "bytearray", "memoryview", "uint8 array", "V6 array"],
)
def test_to_float64_takes_any_buffer(make):
    data = random_records(300)
    assert np.array_equal(bits(real48.to_float64(make(data))), bits(reference.decode_array(data)))


def test_to_float64_stride_offset_count():
    size, offset, count = 29, 11, 500
    records = random_records(count)
    file = bytearray(rng.randbytes(size * count))
    for i in range(count):
        file[i * size + offset : i * size + offset + 6] = records[6 * i : 6 * i + 6]
    want = bits(reference.decode_array(records))
    assert np.array_equal(bits(real48.to_float64(file, stride=size, offset=offset)), want)
    got = real48.to_float64(file, stride=size, offset=offset, count=7)
    assert np.array_equal(bits(got), want[:7])
    # A last record cut short is not read: the one before it ends the array.
    assert len(real48.to_float64(file[: size * 9 + offset + 5], stride=size, offset=offset)) == 9
    assert len(real48.to_float64(b"", stride=size)) == 0


def test_a_field_of_a_structured_memmap_is_read_in_place(tmp_path):
    layout = np.dtype([("name", "S20"), ("qty", "<i2"), ("price", "V6"), ("flag", "u1")])
    path = tmp_path / "prices.dat"
    records = random_records(1000)
    table = np.zeros(1000, dtype=layout)
    table["price"] = np.frombuffer(records, "V6")
    table["qty"] = np.arange(1000)
    table.tofile(path)
    mapped = np.memmap(path, dtype=layout, mode="r")
    field = mapped["price"]
    assert not field.flags.c_contiguous  # its own stride, 29 bytes
    want = bits(reference.decode_array(records))
    assert np.array_equal(bits(real48.to_float64(field)), want)
    assert np.array_equal(bits(real48.to_float64(field[::-3])), want[::-3])
    assert np.array_equal(bits(real48.to_float64(field, count=5)), want[:5])
    # The same records through an mmap object and the file's whole bytes.
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
        assert np.array_equal(bits(real48.to_float64(m, stride=29, offset=22)), want)


@pytest.mark.parametrize("value,why", DOUBLE_CORNERS, ids=[w for _, w in DOUBLE_CORNERS])
def test_from_float64_corners(value, why):
    want = reference.from_double(value)
    got = real48.from_float64([value])
    assert got == want, why
    assert bits(real48.to_float64(got)) == bits(reference.to_double(want))


def test_from_float64_random_doubles_of_every_exponent_both_ways():
    values = [double_of(rng.getrandbits(64) & 0x7FFFFFFFFFFFFFFF | (rng.getrandbits(1) << 63)) for _ in range(4000)]
    values = [v for v in values if abs(v) < 1.7e38 and not math.isnan(v)]
    values += [rng.uniform(-1, 1) * 2.0 ** rng.randint(-140, 126) for _ in range(4000)]
    got = real48.from_float64(np.array(values))
    assert got == b"".join(reference.from_double(v) for v in values)
    # And every record read back is the double the reference makes of it.
    assert np.array_equal(bits(real48.to_float64(got)), bits(reference.decode_array(got)))


def test_every_nonzero_record_survives_the_round_trip():
    data = random_records(50000, zero_exponent_too=False)
    assert real48.from_float64(real48.to_float64(data)) == data


@pytest.mark.parametrize("value,why", NO_REAL48, ids=[w for _, w in NO_REAL48])
def test_a_value_with_no_real48_names_its_index(value, why):
    assert reference.from_double(value) is None, why
    out = bytearray(b"\xee" * 30)
    with pytest.raises(real48.Real48Error, match=r"^value 3 \(") as raised:
        real48.from_float64([1.0, 2.0, 3.0, value, 4.0], out=out)
    assert raised.value.index == 3
    assert isinstance(raised.value, ValueError)
    assert ("not a number" if math.isnan(value) else "out of range") in str(raised.value)
    # The records before it are written, the rest of out is untouched.
    assert out[:18] == real48.from_float64([1.0, 2.0, 3.0]) and out[18:] == b"\xee" * 12


def test_from_float64_into_buffers_at_their_stride(tmp_path):
    values = np.array([rng.uniform(-1e6, 1e6) for _ in range(400)])
    want = b"".join(reference.from_double(v) for v in values)
    # Packed, into a bytearray and into a numpy byte array.
    out = bytearray(2400)
    assert real48.from_float64(values, out=out) is out and bytes(out) == want
    # Records of 16 bytes with the number at offset 4: out=None pads with zero bytes.
    padded = real48.from_float64(values, stride=16, offset=4)
    assert len(padded) == 16 * 400
    assert all(padded[16 * i : 16 * i + 4] == bytes(4) and padded[16 * i + 10 : 16 * i + 16] == bytes(6) for i in range(400))
    assert b"".join(padded[16 * i + 4 : 16 * i + 10] for i in range(400)) == want
    # A field of a structured memmap, written in place and read back from the file.
    layout = np.dtype([("code", "u1"), ("x", "V6"), ("y", "<f4")])
    path = tmp_path / "out.dat"
    np.zeros(400, dtype=layout).tofile(path)
    mapped = np.memmap(path, dtype=layout, mode="r+")
    real48.from_float64(values, out=mapped["x"])
    mapped.flush()
    del mapped
    raw = path.read_bytes()
    assert b"".join(raw[11 * i + 1 : 11 * i + 7] for i in range(400)) == want
    # Values in any form numpy can make float64 of: a list, float32, a strided view, big-endian.
    assert real48.from_float64([1, 2.5]) == reference.from_double(1.0) + reference.from_double(2.5)
    assert real48.from_float64(values[::2]) == b"".join(want[12 * i : 12 * i + 6] for i in range(200))
    assert real48.from_float64(values.astype(">f8")) == want


@pytest.mark.parametrize(
    "call,message",
    [
        (lambda: real48.to_float64(bytes(12), count=3), "count 3 is more than the 2 records"),
        (lambda: real48.to_float64(bytes(12), stride=5), "stride 5 is less than"),
        (lambda: real48.to_float64(bytes(12), offset=-1), "offset must not be negative"),
        (lambda: real48.to_float64(np.zeros((4, 4), np.uint8)[:, 1]), "neither contiguous"),
        (lambda: real48.to_float64(np.zeros(4, "V6"), stride=6), "its own stride"),
        (lambda: real48.from_float64([1.0, 2.0], out=bytearray(11)), "count 2 is more than the 1 records"),
        (lambda: real48.from_float64([1.0], stride=8, offset=3), "no room for 6 bytes at offset 3"),
        (lambda: real48.from_float64([1.0], out=bytes(6)), "writable"),
        (lambda: real48.from_float64(["x"]), "could not convert"),
        (lambda: real48.format(b"12345"), "a record is 6 bytes, not 5"),
    ],
)
def test_wrong_arguments_are_refused_with_a_reason(call, message):
    with pytest.raises((ValueError, TypeError, BufferError), match=message):
        call()


def decimal_texts():
    """Decimals that the conversion is the nearest Real48 for: at most 12 digits (below 2^40)
    and a decimal exponent from -17 to 17."""
    texts = ["1.5", "-.5", "5.", "0.1", "123.456", "1e10", "+7", "99999999999", "3.14159265358"]
    for _ in range(400):
        digits = str(rng.randint(1, 10 ** rng.randint(1, 12) - 1))
        point = rng.randint(0, len(digits))
        exponent = rng.randint(-17, 17) + (len(digits) - point)
        mantissa = digits[:point] + "." + digits[point:]
        texts.append(("-" if rng.random() < 0.5 else "") + f"{mantissa}e{exponent}")
    return texts


def test_parse_is_the_nearest_real48_where_the_chain_is_nearest():
    for text in decimal_texts():
        want = reference.nearest(Fraction(text.replace("e", "E")))
        if want is None or abs(Fraction(text)) > reference.LARGEST:
            continue
        digits = text.split("e")[0].replace("-", "").replace(".", "").lstrip("0") or "0"
        fraction_digits = len(text.split("e")[0].partition(".")[2])
        n = (int(text.split("e")[1]) if "e" in text else 0) - fraction_digits
        if int(digits) >= 2**40 or not -17 <= n <= 17:
            continue
        assert real48.parse(text) == want, text
        assert real48.parse(text.encode()) == want, text


def test_parse_double_rounds_the_nearest_double():
    for text in decimal_texts() + ["1e-400", "-1e-400", "0.1e-320", "1.7014118346e38"]:
        value = float(text)
        assert real48.parse(text, mode="double") == reference.from_double(value), text


@pytest.mark.parametrize(
    "text,mode,why",
    [
        ("", "legacy", "not a number"),
        (" 1", "legacy", "not a number"),
        ("1.5x", "legacy", "not a number"),
        ("1e64", "legacy", "out of range"),
        ("2e38", "legacy", "out of range"),
        ("nan", "double", "not a number"),
        ("inf", "double", "out of range"),
        ("1e400", "double", "out of range"),
        ("1e$A", "double", "not a number"),
        (".", "double", "not a number"),
    ],
)
def test_parse_refuses_what_is_not_one_number(text, mode, why):
    with pytest.raises(real48.Real48Error, match=why) as raised:
        real48.parse(text, mode=mode)
    assert raised.value.index is None


def test_parse_legacy_takes_what_the_double_syntax_does_not():
    assert real48.parse("1e$A") == real48.parse("1e10")
    assert real48.parse(".") == bytes(6)


@pytest.mark.parametrize(
    "record,width,decimals,text",
    [
        ("87 FE D4 78 E9 76", 17, -1, " 1.2345600000E+02"),
        ("7D CD CC CC CC 4C", 17, -1, " 1.0000000000E-01"),
        ("FF FF FF FF FF 7F", 17, -1, " 1.7014118346E+38"),
        ("00 00 00 00 00 80", 17, -1, "-0.0000000000E+00"),
        ("87 FE D4 78 E9 76", 8, -1, " 1.2E+02"),
        ("87 FE D4 78 E9 76", 0, 1, "123.5"),
        ("82 00 00 00 00 A0", 0, 3, "-2.500"),
    ],
)
def test_format(record, width, decimals, text):
    assert real48.format(bytes.fromhex(record), width, decimals) == text
    assert real48.format(bytes.fromhex(record), width=width, decimals=decimals) == text


def test_exact_decimal_against_fractions():
    data = random_records(3000)
    for i in range(0, len(data), 6):
        record = data[i : i + 6]
        assert real48.exact_decimal(record) == reference.exact_decimal(record)
    assert real48.exact_decimal(bytes.fromhex("7DCDCCCCCC4C")) == "0.1000000000000227373675443232059478759765625"
