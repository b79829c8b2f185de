# SPDX-License-Identifier: MIT
"""real48dump --layout against an independent decoder: random records of every type written
with Python's struct, dumped as CSV, TSV and JSON Lines (the real48 fields as doubles), read
back with Python's csv and json modules, every field compared with what struct, numpy and
Python's codecs make of its bytes. Then a small file in text lines, compared whole, and the
damaged fields: named on standard error, shown, exit status 1.

real48pack --layout: the same records back through each shape, byte for byte; values that do
not fit, named by line and column, with the output left as it was.

Usage: layout_check.py REAL48DUMP REAL48PACK
"""
import csv
import io
import atexit
import json
import math
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np

DUMP = sys.argv[1]
PACK = sys.argv[2]
LAYOUT = ("name:string[12], qty:int16, price:real48, flag:bool, code:char, pad:skip[3], "
          "date:int32@28, big:int64, ubig:uint64, small:int8, u8:uint8, u16:uint16, u32:uint32, "
          "f32:float32, f64:float64, f80:float80, label:chars[6], raw:bytes[3]")
FIELDS = [("name", "string", 13), ("qty", "<h", 2), ("price", "real48", 6), ("flag", "bool", 1),
          ("code", "char", 1), (None, "skip", 3), (None, "skip", 2), ("date", "<i", 4), ("big", "<q", 8), ("ubig", "<Q", 8),
          ("small", "<b", 1), ("u8", "<B", 1), ("u16", "<H", 2), ("u32", "<I", 4), ("f32", "<f", 4),
          ("f64", "<d", 8), ("f80", "f80", 10), ("label", "chars", 6), ("raw", "bytes", 3)]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def real48_value(b):
    """The Real48's value, exact as a double (every Real48 is one)."""
    if b[0] == 0:
        return -0.0 if b[5] & 0x80 else 0.0
    mantissa = int.from_bytes(b[1:6], "little") & ((1 << 39) - 1)
    value = math.ldexp(1 + mantissa / 2.0 ** 39, b[0] - 129)
    return -value if b[5] & 0x80 else value


def float_matches(text, raw, width):
    """Whether the text reads back as the float of those bytes (NaN by its spelling)."""
    bits = int.from_bytes(raw, "little")
    fraction_bits = 23 if width == 4 else 52
    sign = bits >> (8 * width - 1)
    exponent_all = (bits >> fraction_bits) & ((1 << (8 * width - 1 - fraction_bits)) - 1) == \
        (1 << (8 * width - 1 - fraction_bits)) - 1
    fraction = bits & ((1 << fraction_bits) - 1)
    if exponent_all:
        t = text.lstrip("-")
        if (text.startswith("-")) != bool(sign):
            return False
        if fraction == 0:
            return t in ("inf", "Infinity")
        m = re.fullmatch(r"nan\(0x([0-9a-f]+)\)", t)
        quiet = 1 << (fraction_bits - 1)
        return (t in ("nan", "NaN") and fraction == quiet) or (m is not None and int(m.group(1), 16) == fraction)
    fmt = "<f" if width == 4 else "<d"
    return struct.pack(fmt, float(np.float32(text)) if width == 4 else float(text)) == raw


def float80_matches(text, raw):
    value = np.frombuffer(raw + bytes(6), dtype=np.longdouble)[0]
    return np.longdouble(text) == value and (text.startswith("-") == bool(raw[9] & 0x80))


def random_record(rng):
    r = bytearray()
    n = rng.randrange(0, 13)
    name = bytes(rng.choice(b"abcXYZ ,\"\t\\\x82\x94\xe1") for _ in range(n))
    r += bytes([n]) + name + bytes(12 - n)
    r += struct.pack("<h", rng.choice([-32768, 32767, 0, rng.randrange(-32768, 32768)]))
    e = rng.choice([0, 1, 129, 255, rng.randrange(256)])
    r += bytes([e]) + bytes(rng.randrange(256) for _ in range(5)) if e else bytes(6)
    r += bytes([rng.randrange(2)])
    r += bytes([rng.choice(b"AZ09,\"\x80\xfe ")])
    r += bytes(5)  # pad, and the two bytes before date's offset
    r += struct.pack("<i", rng.choice([-2 ** 31, 2 ** 31 - 1, rng.randrange(-2 ** 31, 2 ** 31)]))
    r += struct.pack("<q", rng.choice([-2 ** 63, 2 ** 63 - 1, rng.randrange(-2 ** 63, 2 ** 63)]))
    r += struct.pack("<Q", rng.choice([0, 2 ** 64 - 1, rng.randrange(2 ** 64)]))
    r += struct.pack("<b", rng.randrange(-128, 128)) + struct.pack("<B", rng.randrange(256))
    r += struct.pack("<H", rng.randrange(2 ** 16)) + struct.pack("<I", rng.randrange(2 ** 32))
    r += rng.choice([struct.pack("<f", rng.choice([0.1, -0.0, 1e38, float("inf"), float("-inf"), float("nan")])),
                     rng.randbytes(4)])
    r += rng.choice([struct.pack("<d", rng.choice([0.1, -0.0, 1e308, 5e-324, float("inf"), float("nan")])),
                     rng.randbytes(8)])
    x = np.longdouble(rng.uniform(-1e6, 1e6)) * np.longdouble(10) ** rng.randrange(-300, 300)
    r += x.tobytes()[:10]
    m = rng.randrange(0, 7)
    r += bytes(rng.choice(b"qrs;|\x81") for _ in range(m)) + bytes(6 - m)
    r += rng.randbytes(3)
    assert len(r) == 87, len(r)
    return bytes(r)


def expected_fields(record):
    """Each shown field's expected value: ('int', n), ('real', value), ('bool', b),
    ('text', str), ('bytes', str), ('float', raw, width)."""
    out, at = {}, 0
    for name, kind, size in FIELDS:
        b = record[at:at + size]
        at += size
        if kind == "skip":
            continue
        if kind == "string":
            out[name] = ("text", b[1:1 + b[0]].decode("cp437"))
        elif kind == "chars":
            out[name] = ("text", b.rstrip(b"\0").decode("cp437"))
        elif kind == "char":
            out[name] = ("text", b.decode("cp437"))
        elif kind == "bool":
            out[name] = ("bool", b[0] == 1)
        elif kind == "real48":
            out[name] = ("real", real48_value(b))
        elif kind == "bytes":
            out[name] = ("bytes", " ".join("%02X" % c for c in b))
        elif kind in ("<f", "<d"):
            out[name] = ("float", b, size)
        elif kind == "f80":
            out[name] = ("float80", b)
        else:
            out[name] = ("int", struct.unpack(kind, b)[0])
    return out


class JsonNumber:
    """A JSON number as its text, so that no digit or sign is lost to a double."""

    def __init__(self, text):
        self.text = text

    def __repr__(self):
        return self.text


def compare(row_number, got, want, json_line):
    for name, w in want.items():
        g = got.get(name)
        where = "record %d, field %s: %r, want %r" % (row_number, name, g, w)
        number = isinstance(g, JsonNumber)
        text = g.text if number else g
        if json_line and w[0] in ("int", "real"):
            check(number, where + " (not a JSON number)")
        if w[0] == "int":
            check(text == str(w[1]), where)
        elif w[0] == "real":
            check(float(text) == w[1] and math.copysign(1, float(text)) == math.copysign(1, w[1]), where)
        elif w[0] == "bool":
            check(g is w[1] if json_line else g == ("true" if w[1] else "false"), where)
        elif w[0] in ("text", "bytes"):
            check(g == w[1], where)
        elif w[0] == "float":
            check(isinstance(text, str) and float_matches(text, w[1], w[2]), where)
        elif w[0] == "float80":
            check(isinstance(text, str) and float80_matches(text, w[1]), where)


def run(*arguments):
    return subprocess.run([DUMP, *arguments], capture_output=True)


def main():
    rng = random.Random(27)
    records = [random_record(rng) for _ in range(400)]
    work = tempfile.mkdtemp()
    atexit.register(shutil.rmtree, work, True)  # also after a failed check's exit
    path = os.path.join(work, "records.dat")
    with open(path, "wb") as f:
        f.write(b"".join(records))
    wants = [expected_fields(r) for r in records]
    for shape in ("--csv", "--tsv", "--jsonl"):
        result = run("--layout=" + LAYOUT, shape, "--format=double", path)
        check(result.returncode == 0, "%s: exit status %d: %s" % (shape, result.returncode, result.stderr))
        text = result.stdout.decode("utf-8")
        if shape == "--jsonl":
            rows = [json.loads(line, parse_int=JsonNumber, parse_float=JsonNumber) for line in text.splitlines()]
        elif shape == "--csv":
            rows = list(csv.DictReader(io.StringIO(text, newline="")))
        else:
            lines = text.split("\n")[:-1]
            header = lines[0].split("\t")
            unescape = lambda s: re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n", "r": "\r", "\\": "\\"}[m.group(1)], s)
            rows = [dict(zip(header, map(unescape, line.split("\t")))) for line in lines[1:]]
            check(all(len(line.split("\t")) == len(header) for line in lines), "tsv: a line with more columns")
        check(len(rows) == len(records), "%s: %d rows" % (shape, len(rows)))
        for i, (row, want) in enumerate(zip(rows, wants)):
            check(str(row["record"]) == str(i) and str(row["offset"]) == str(87 * i), "%s: record %d numbered" % (shape, i))
            compare(i, row, want, shape == "--jsonl")
            check("pad" not in row, "skip fields are not shown")
        if failures:
            break

    # Text lines, whole: texts quoted, so that their blanks stay inside them.
    small = os.path.join(work, "small.dat")
    with open(small, "wb") as f:
        f.write(bytes([5]) + b"a \"b\\" + bytes(2) + struct.pack("<h", -7) + b"\x01" + b"\x82")
    result = run("--layout=n:string[7], q:int16, f:bool, c:char", small)
    check(result.stdout == b'0 0 "a \\"b\\\\" -7 true "\xc3\xa9"\n', "text line: %r" % result.stdout)

    # Damaged fields: each named, shown as far as it can be, exit status 1.
    bad = os.path.join(work, "bad.dat")
    with open(bad, "wb") as f:
        f.write(b"\x09abc\x02" + b"\x02ab\x00\x01" + b"\x01\xff\x00\x00\x00")
    result = run("--layout=s:string[3], f:bool", "--jsonl", bad)
    check(result.returncode == 1, "damaged: exit status %d" % result.returncode)
    lines = result.stdout.decode().splitlines()
    check([json.loads(line) for line in lines] == [{"record": 0, "offset": 0, "s": "abc", "f": 2},
                                                   {"record": 1, "offset": 5, "s": "ab", "f": True},
                                                   {"record": 2, "offset": 10, "s": "\u00a0", "f": False}],
          "damaged lines: %r" % lines)
    check(result.stderr.decode().splitlines() == [
        "real48dump: %s: record 0, field s: length byte is larger than the string's room" % bad,
        "real48dump: %s: record 0, field f: bool byte is neither 0 nor 1" % bad], "damaged: %r" % result.stderr)
    result = run("--layout=s:string[3], f:bool", "--encoding=UTF-8", bad)
    check(result.returncode == 1 and b"record 2, field s: " in result.stderr, "bad UTF-8: %r" % result.stderr)
    # An encoding through iconv: CP850's 0x9B is U+00F8.
    result = subprocess.run([DUMP, "--layout=c:char", "--encoding=CP850", "--csv"], input=b"\x9b", capture_output=True)
    check(result.stdout == "record,offset,c\n0,0,\u00f8\n".encode(), "CP850: %r" % result.stdout)
    digits_and_words(work)
    for arguments, message in [(["--layout=a:int12"], b'field "a": unknown type "int12"'),
                               (["--layout=a:int8", "--encoding=NO-SUCH"], b"unknown encoding"),
                               (["--layout=a:int8", "-k", "0"], b"--field-offset does not go with"),
                               (["--layout=a:int16", "-r", "1"], b"a")]:
        result = run(*arguments, small)
        check(result.returncode == 64 and message in result.stderr, "%s: %d %r" % (arguments, result.returncode, result.stderr))
    round_trips(work, path, small)
    for f in failures[:20]:
        print(f)
    sys.exit(1 if failures else 0)


def digits_and_words(work):
    """Integers of every digit count around each power of ten and each type's ends, and texts of
    more than one 8-byte word: a byte to escape or a non-ASCII byte in each word, a chars field
    whose trailing zeros reach across words."""
    types = [("i8", "<b", -2 ** 7, 2 ** 7), ("u16", "<H", 0, 2 ** 16), ("i32", "<i", -2 ** 31, 2 ** 31),
             ("u32", "<I", 0, 2 ** 32), ("i64", "<q", -2 ** 63, 2 ** 63), ("u64", "<Q", 0, 2 ** 64)]
    near = sorted({s * (10 ** k + d) for k in range(21) for d in (-1, 0, 1) for s in (1, -1)} |
                  {v for _, _, low, high in types for v in (low, high - 1, 2 ** 32 - 1, 2 ** 32)})
    texts = [b"abcdefgh,ij", b"abcdefghijklmnop\"q", b"abcdefghij\x82kl", b"12345678\t9", b"abcdefghijklmnopqrst",
             b"abcdefg\\h", b"\x94bcdefghijklmno", b"abcdefghijklmnop\n", b"", b"a"]
    records, wants = [], []
    for i, value in enumerate(near):
        ints = [min(max(value, low), high - 1) for _, _, low, high in types]
        s, t = texts[i % len(texts)], texts[(i * 3 + 1) % len(texts)][:20]
        records.append(b"".join(struct.pack(f, v) for (_, f, _, _), v in zip(types, ints)) +
                       bytes([len(s)]) + s.ljust(20, b"\0") + t.ljust(20, b"\0"))
        wants.append(dict({name: str(v) for (name, _, _, _), v in zip(types, ints)},
                          s=s.decode("cp437"), t=t.decode("cp437")))
    path = os.path.join(work, "digits.dat")
    with open(path, "wb") as f:
        f.write(b"".join(records))
    layout = ", ".join(name + ":" + {"<b": "int8", "<H": "uint16", "<i": "int32", "<I": "uint32", "<q": "int64",
                                      "<Q": "uint64"}[f] for name, f, _, _ in types) + ", s:string[20], t:chars[20]"
    for shape in ("--csv", "--jsonl"):
        text = run("--layout=" + layout, shape, path).stdout.decode("utf-8")
        if shape == "--csv":
            rows = list(csv.DictReader(io.StringIO(text, newline="")))
        else:
            rows = [{k: str(v) for k, v in json.loads(line, parse_int=JsonNumber).items()}
                    for line in text.splitlines()]
        got = [{k: row[k] for k in want} for row, want in zip(rows, wants)]
        check(len(rows) == len(wants) and got == wants,
              "%s: digits and words: %r" % (shape, [(g, w) for g, w in zip(got, wants) if g != w][:3]))


def round_trips(work, path, small):
    """Every record back byte for byte (the generator keeps padding and rooms zero and flags
    0 or 1), through each shape."""
    original = open(path, "rb").read()
    for shape in ("--csv", "--tsv", "--jsonl"):
        dumped = run("--layout=" + LAYOUT, shape, "--format=double", path).stdout
        back = os.path.join(work, "back.dat")
        result = subprocess.run([PACK, "--layout=" + LAYOUT, shape, "--parse=double", "-o", back], input=dumped,
                                capture_output=True)
        check(result.returncode == 0, "pack %s: %d %r" % (shape, result.returncode, result.stderr))
        packed = open(back, "rb").read() if os.path.exists(back) else b""
        first = next((i for i in range(min(len(packed), len(original))) if packed[i] != original[i]), None)
        check(packed == original, "pack %s: %d of %d bytes back, first difference at %s" %
              (shape, len(packed), len(original), first))
    # Columns in any order, record and offset ignored, CRLF line ends, blank lines skipped.
    layout = "n:string[7], q:int16, f:bool, c:char"
    given = b'c,q,record,n,f\r\n"\xc3\xa9",-7,0,"a ""b\\",true\r\n\r\n'
    target = os.path.join(work, "given.dat")
    result = subprocess.run([PACK, "--layout=" + layout, "-o", target], input=given, capture_output=True)
    check(result.returncode == 0 and open(target, "rb").read() == open(small, "rb").read(),
          "any column order: %r" % result.stderr)
    # A value that does not fit: the line and the column named, the output as it was.
    with open(target, "wb") as f:
        f.write(b"kept")
    for text, message in [
            (b"n,q,f,c\nab,1,true,x\nab,40000,true,x\n", b"line 3, column q: out of range for int16"),
            (b"n,q,f,c\nabcdefgh,1,true,x\n", b"line 2, column n: "),
            (b"n,q,f,c\nab,1,maybe,x\n", b"line 2, column f: "),
            (b"n,q,f,c\nab,1,true,xy\n", b"line 2, column c: "),
            (b"n,q,f\nab,1,true\n", b"line 1, column c: the header lacks this field"),
            (b"n,q,f,c,z\n", b"line 1, column z: no field of the layout has this name"),
            (b"n,q,f,c\nab,1,true\n", b"line 2: the row has 3 columns, the header 4")]:
        result = subprocess.run([PACK, "--layout=" + layout, "-o", target], input=text, capture_output=True)
        check(result.returncode == 1 and message in result.stderr and open(target, "rb").read() == b"kept",
              "bad value %r: %d %r" % (text, result.returncode, result.stderr))
    result = subprocess.run([PACK, "--layout=" + layout, "--jsonl", "-o", target],
                            input=b'{"n":"ab","q":1,"f":true,"c":"x"}\n{"n":"ab","q":1.5,"f":true,"c":"x"}\n',
                            capture_output=True)
    check(result.returncode == 1 and b"line 2, column q: " in result.stderr and open(target, "rb").read() == b"kept",
          "bad JSON value: %r" % result.stderr)
    # TSV's backslash escapes a tab, a line end, a carriage return and itself; before any other
    # byte it is refused, and comma-separated lines take it as a byte like any other.
    for shape, text, want in [("--tsv", b"n\tc\na\\tb\tx\n", b"\x03a\tbx"),
                              ("--tsv", b"n\tc\na\\\\\tx\n", b"\x02a\\\x00x"),
                              ("--csv", b"n,c\na\\q,x\n", b"\x03a\\qx")]:
        result = subprocess.run([PACK, "--layout=n:string[3], c:char", shape], input=text, capture_output=True)
        check(result.returncode == 0 and result.stdout == want, "%s backslash: %r %r" % (shape, result.stdout, result.stderr))
    result = subprocess.run([PACK, "--layout=n:string[3], c:char", "--tsv", "-o", target],
                            input=b"n\tc\na\\qb\tx\n", capture_output=True)
    check(result.returncode == 1 and b"line 2" in result.stderr and b"backslash" in result.stderr
          and open(target, "rb").read() == b"kept", "TSV backslash before q: %r" % result.stderr)
    # An encoding through iconv, both ways: CP850's 0x9B is U+00F8, and it has no U+20AC.
    result = subprocess.run([PACK, "--layout=n:string[3], c:char", "--encoding=CP850", "--csv"],
                            input="n,c\n\u00f8x,\u00f8\n".encode(), capture_output=True)
    check(result.returncode == 0 and result.stdout == b"\x02\x9bx\x00\x9b", "CP850 pack: %r %r" % (result.stdout, result.stderr))
    result = subprocess.run([PACK, "--layout=n:string[3], c:char", "--encoding=CP850", "-o", target],
                            input="n,c\n\u20ac,x\n".encode(), capture_output=True)
    check(result.returncode == 1 and b"line 2, column n: " in result.stderr and open(target, "rb").read() == b"kept",
          "CP850 without the character: %r" % result.stderr)
    result = subprocess.run([PACK, "--layout=" + layout, "--jsonl", "-o", target],
                            input=b'{"n":"ab","q":1,"f":true}\n', capture_output=True)
    check(result.returncode == 1 and b"line 1, column c: the line lacks this field" in result.stderr,
          "missing JSON key: %r" % result.stderr)
    # Two objects on one line: refused, the second not dropped; the target kept.
    result = subprocess.run([PACK, "--layout=a:int8", "--jsonl", "-o", target],
                            input=b'{"a":1}\n{"a":1} {"a":2}\n', capture_output=True)
    check(result.returncode == 1 and b"line 2" in result.stderr and b"more than one JSON object" in result.stderr
          and open(target, "rb").read() == b"kept", "two objects on a line: %r" % result.stderr)


main()
