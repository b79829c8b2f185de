# SPDX-License-Identifier: MIT
"""The peers of real48dump --layout and real48pack --layout for bench/layout-ratios: the loops
a user writes with Python's struct and csv modules, writing the same 13 columns of the same
69-byte records, and reading them back into records.

Usage: layout_dump_peer.py make FILE COUNT      (writes COUNT random records)
       layout_dump_peer.py dump FILE            (CSV on standard output)
       layout_dump_peer.py pack CSV OUT         (the records of the CSV into OUT)
"""
import csv
import math
import struct
import sys

LAYOUT = ("name:string[15], qty:int16, price:real48, flag:bool, code:char, date:int32, f32:float32, "
          "f64:float64, f80:float80, id:uint32, small:int8, label:chars[8], skip[2], raw:bytes[2]")
RECORD = struct.Struct("<B15sh6sBcifd10sIb8s2x2s")
assert RECORD.size == 69


def real48(b):
    if b[0] == 0:
        return 0.0
    mantissa = int.from_bytes(b[1:6], "little") & ((1 << 39) - 1)
    value = math.ldexp(1 + mantissa / 2.0 ** 39, b[0] - 129)
    return -value if b[5] & 0x80 else value


def float80(b):
    significand = int.from_bytes(b[:8], "little")
    top = int.from_bytes(b[8:], "little")
    value = math.ldexp(significand, (top & 0x7FFF) - 16383 - 63)
    return -value if top & 0x8000 else value


def make(path, count):
    import random
    rng = random.Random(69)
    with open(path, "wb") as f:
        block = []
        for i in range(count):
            n = rng.randrange(16)
            name = bytes(rng.randrange(32, 127) for _ in range(n)).ljust(15, b"\0")
            price = bytes([rng.randrange(1, 256)]) + rng.randbytes(5)
            f80 = rng.randbytes(8)[:7] + bytes([0x80 | rng.randrange(128)]) + struct.pack("<H", rng.randrange(16000, 16800))
            label = bytes(rng.randrange(65, 91) for _ in range(rng.randrange(9))).ljust(8, b"\0")
            block.append(RECORD.pack(n, name, rng.randrange(-32768, 32768), price, rng.randrange(2),
                                     bytes([rng.randrange(32, 127)]), rng.randrange(-2 ** 31, 2 ** 31),
                                     rng.uniform(-1e6, 1e6), rng.uniform(-1e300, 1e300), f80,
                                     rng.randrange(2 ** 32), rng.randrange(-128, 128), label, rng.randbytes(2)))
            if len(block) == 65536:
                f.write(b"".join(block))
                block = []
        f.write(b"".join(block))


def dump(path):
    out = csv.writer(sys.stdout, lineterminator="\n")
    out.writerow(["record", "offset", "name", "qty", "price", "flag", "code", "date", "f32", "f64", "f80", "id",
                  "small", "label", "raw"])
    with open(path, "rb") as f:
        number = 0
        while True:
            block = f.read(RECORD.size * 16384)
            if not block:
                break
            for fields in RECORD.iter_unpack(block):
                n, name, qty, price, flag, code, date, f32, f64, f80, ident, small, label, raw = fields
                out.writerow([number, number * RECORD.size, name[:n].decode("cp437"), qty, repr(real48(price)),
                              "true" if flag else "false", code.decode("cp437"), date, repr(f32), repr(f64),
                              repr(float80(f80)), ident, small, label.rstrip(b"\0").decode("cp437"),
                              raw.hex(" ").upper()])
                number += 1


def to_real48(x):
    if x == 0:
        return bytes(6)
    m, e = math.frexp(abs(x))  # x = m * 2^e, 0.5 <= m < 1
    mantissa = round((m * 2 - 1) * 2 ** 39)
    if mantissa == 2 ** 39:
        mantissa, e = 0, e + 1
    return bytes([e + 128]) + (mantissa | (2 ** 39 if x < 0 else 0)).to_bytes(5, "little")


def to_float80(x):
    if x == 0:
        return bytes(10)
    m, e = math.frexp(abs(x))
    significand = int(m * 2 ** 64)
    return significand.to_bytes(8, "little") + ((e - 1 + 16383) | (0x8000 if x < 0 else 0)).to_bytes(2, "little")


def pack(path, out_path):
    with open(path, newline="") as f, open(out_path, "wb") as out:
        rows = csv.reader(f)
        next(rows)
        block = []
        for row in rows:
            name = row[2].encode("cp437")
            label = row[13].encode("cp437")
            block.append(RECORD.pack(len(name), name, int(row[3]), to_real48(float(row[4])), row[5] == "true",
                                     row[6].encode("cp437"), int(row[7]), float(row[8]), float(row[9]),
                                     to_float80(float(row[10])), int(row[11]), int(row[12]), label,
                                     bytes.fromhex(row[14])))
            if len(block) == 65536:
                out.write(b"".join(block))
                block = []
        out.write(b"".join(block))


if sys.argv[1] == "make":
    make(sys.argv[2], int(sys.argv[3]))
elif sys.argv[1] == "pack":
    pack(sys.argv[2], sys.argv[3])
else:
    dump(sys.argv[2])
