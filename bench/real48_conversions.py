#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The C interface from Python: ten million records to doubles and back, through ctypes
(one call per array) and through a pure-Python struct loop, with the same results.

    LD_LIBRARY_PATH=<dir of libreal48.so.1> python3 bench/real48_conversions.py [COUNT]

Prints the records per second of each way and their ratio. The library should be an
optimised shared build (-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON).
"""
import ctypes
import math
import random
import struct
import sys
import time
from array import array

count = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000_000

real48 = ctypes.CDLL("libreal48.so.1")
buffer, size = ctypes.c_void_p, ctypes.c_size_t
real48.real48_array_to_double.argtypes = [buffer, size, size, buffer]
real48.real48_array_to_double.restype = None
real48.real48_array_from_double.argtypes = [buffer, size, buffer, size]
real48.real48_array_from_double.restype = size

record = struct.Struct("<BIB")  # exponent byte, fraction bits 0-31, bits 32-38 and the sign


def to_double(e, low, high):
    if e == 0:
        return -0.0 if high & 0x80 else 0.0
    m = (1 << 39) | ((high & 0x7F) << 32) | low
    v = math.ldexp(m, e - 129 - 39)
    return -v if high & 0x80 else v


def from_double(d):
    """The nearest Real48, an exact half away from zero; None when there is none."""
    if d != d or d in (math.inf, -math.inf):
        return None
    m, e = math.frexp(abs(d))  # 0.5 <= m < 1
    q = int(m * 2.0**40 + 0.5)  # m * 2^40 has at most 53 bits: the sum is exact
    if q == 1 << 40:
        q, e = q >> 1, e + 1
    byte = e + 128
    if d == 0 or byte <= 0:
        return bytes(6)
    if byte > 255:
        return None
    f = (q - (1 << 39)) | ((1 << 39) if d < 0 else 0)
    return record.pack(byte, f & 0xFFFFFFFF, f >> 32)


def timed(what, work):
    start = time.perf_counter()
    result = work()
    seconds = time.perf_counter() - start
    print(f"{what:36} {seconds:8.3f} s {count / seconds / 1e6:9.2f} M records/s")
    return result, seconds


rng = random.Random(48)
data = bytearray(rng.randbytes(6 * count))
data[0::6] = bytes(b | 1 for b in data[0::6])  # no zero patterns: every value comes back
data = bytes(data)

doubles = array("d", bytes(8 * count))
_, c_to = timed("ctypes real48_array_to_double", lambda: real48.real48_array_to_double(
    data, count, 6, doubles.buffer_info()[0]))
py_doubles, py_to = timed("Python struct loop to double", lambda: array(
    "d", [to_double(*r) for r in record.iter_unpack(data)]))
assert doubles == py_doubles, "the two ways disagree"

back = ctypes.create_string_buffer(6 * count)
written, c_from = timed("ctypes real48_array_from_double", lambda: real48.real48_array_from_double(
    doubles.buffer_info()[0], count, back, 6))
py_back, py_from = timed("Python struct loop from double", lambda: b"".join(from_double(d) for d in doubles))
assert written == count and back.raw == data == py_back, "the round trip lost a record"

print(f"to double:   ctypes {py_to / c_to:.0f} times as fast as the struct loop")
print(f"from double: ctypes {py_from / c_from:.0f} times as fast as the struct loop")
