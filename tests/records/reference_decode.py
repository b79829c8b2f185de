# SPDX-License-Identifier: MIT
"""An independent decoder of records, for the tests: Python's struct, numpy's shortest
float texts and Python's codecs, nothing of the library under test.

Usage: reference_decode.py RECORD_SIZE ENCODING TYPE:OFFSET:ROOM ... < records

For each record, one line per field: its kind, a tab, its value:
  int        the exact integer
  number     the shortest digits: "-" or "+", the digits without leading or trailing zeros,
             ",", the decimal exponent of the first digit (1.5 is "+15,0"); when those
             digits make an integer, "," and the value's exact integer digits; "zero" with
             a sign for a zero
  inf        "+" or "-"
  nan        sign, then the fraction bits in hex ("+,400000")
  raw80      sign, class (unnormal, pseudo-denormal), exponent hex, significand hex
  bool       the byte
  text       the text as UTF-8 in hex, then "damaged" or "ok" ("4142,ok")
  bytes      the bytes in upper-case hex with blanks
"""
import struct
import sys

import numpy as np


def shortest(text, exact=None):
    """numpy's or repr's shortest text to sign, digits, exponent of the first digit; and when
    those digits make an integer, the value's exact integer digits (exact: a function giving
    the value's magnitude as an exact int)."""
    sign = "-" if text.startswith("-") else "+"
    text = text.lstrip("+-")
    mantissa, _, exponent = text.partition("e")
    exponent = int(exponent) if exponent else 0
    whole, _, fraction = mantissa.partition(".")
    digits = whole + fraction
    point = len(whole) + exponent  # digits[0] stands at 10^(point - 1)
    stripped = digits.lstrip("0")
    point -= len(digits) - len(stripped)
    stripped = stripped.rstrip("0")
    if not stripped:
        return "zero\t" + sign
    line = "number\t%s%s,%d" % (sign, stripped, point - 1)
    if len(stripped) - 1 <= point - 1 <= 40:  # beyond, scientific is always shorter
        line += ",%d" % exact()
    return line


def float_line(value, bits, width):
    """value: a numpy float of the width; bits: its raw bits as an integer."""
    fraction_bits = {32: 23, 64: 52}[width]
    sign = "-" if bits >> (width - 1) else "+"
    exponent = (bits >> fraction_bits) & ((1 << (width - 1 - fraction_bits)) - 1)
    fraction = bits & ((1 << fraction_bits) - 1)
    if exponent == (1 << (width - 1 - fraction_bits)) - 1:
        return ("nan\t%s,%x" % (sign, fraction)) if fraction else "inf\t" + sign
    return shortest(np.format_float_scientific(value, unique=True), lambda: abs(int(float(value))))


def float80_line(raw):
    significand = int.from_bytes(raw[:8], "little")
    top = int.from_bytes(raw[8:10], "little")
    sign = "-" if top >> 15 else "+"
    exponent = top & 0x7FFF
    integer = significand >> 63
    if exponent == 0x7FFF:
        if significand == 1 << 63:
            return "inf\t" + sign
        return "nan\t%s,%x" % (sign, significand)
    if exponent != 0 and not integer:
        return "raw80\t%s,unnormal,%x,%x" % (sign, exponent, significand)
    if exponent == 0 and integer:
        return "raw80\t%s,pseudo-denormal,0,%x" % (sign, significand)
    # numpy's longdouble on x86-64 is the 10-byte format in 16 bytes.
    value = np.frombuffer(raw + bytes(6), dtype=np.longdouble)[0]
    def exact():
        shift = (exponent or 1) - 16383 - 63
        return significand << shift if shift >= 0 else significand >> -shift

    return shortest(np.format_float_scientific(value, unique=True), exact)


def real48_line(raw):
    e = raw[0]
    sign = "-" if raw[5] & 0x80 else "+"
    if e == 0:
        return "zero\t" + sign
    f = int.from_bytes(raw[1:6], "little") & ((1 << 39) - 1)
    value = (1 + f / 2**39) * 2.0 ** (e - 129)  # exact: 40 bits, in a double's range
    return shortest(("-" if sign == "-" else "") + repr(value), lambda: int(value))


def text_line(raw, encoding, damaged):
    text = raw.decode(encoding, errors="replace")
    try:
        raw.decode(encoding)
    except UnicodeDecodeError:
        damaged = True
    return "text\t%s,%s" % (text.encode("utf-8").hex(), "damaged" if damaged else "ok")


def main():
    size = int(sys.argv[1])
    encoding = {"cp437": "cp437", "latin1": "latin-1", "utf8": "utf-8"}[sys.argv[2]]
    fields = []
    for field in sys.argv[3:]:
        kind, offset, room = field.split(":")
        fields.append((kind, int(offset), int(room)))
    data = sys.stdin.buffer.read()
    out = []
    ints = {"int8": "<b", "int16": "<h", "int32": "<i", "int64": "<q",
            "uint8": "<B", "uint16": "<H", "uint32": "<I", "uint64": "<Q"}
    for start in range(0, len(data) - size + 1, size):
        record = data[start:start + size]
        for kind, offset, room in fields:
            if kind in ints:
                out.append("int\t%d" % struct.unpack_from(ints[kind], record, offset)[0])
            elif kind == "float32":
                bits = struct.unpack_from("<I", record, offset)[0]
                out.append(float_line(np.frombuffer(record[offset:offset + 4], "<f4")[0], bits, 32))
            elif kind == "float64":
                bits = struct.unpack_from("<Q", record, offset)[0]
                out.append(float_line(np.frombuffer(record[offset:offset + 8], "<f8")[0], bits, 64))
            elif kind == "float80":
                out.append(float80_line(record[offset:offset + 10]))
            elif kind == "real48":
                out.append(real48_line(record[offset:offset + 6]))
            elif kind == "bool":
                out.append("bool\t%d" % record[offset])
            elif kind == "char":
                out.append(text_line(record[offset:offset + 1], encoding, False))
            elif kind == "string":
                length = record[offset]
                damaged = length > room
                out.append(text_line(record[offset + 1:offset + 1 + min(length, room)], encoding, damaged))
            elif kind == "chars":
                out.append(text_line(record[offset:offset + room].rstrip(b"\0"), encoding, False))
            elif kind == "bytes":
                out.append("bytes\t" + " ".join("%02X" % b for b in record[offset:offset + room]))
            else:
                raise SystemExit("unknown kind " + kind)
    sys.stdout.write("\n".join(out) + "\n")


main()
