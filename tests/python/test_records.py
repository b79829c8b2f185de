# SPDX-License-Identifier: MIT
"""Whole records: read_records, read_frame and write_records against records built here with
struct, field by field, from the layout's definition (never the code under test)."""
import math
import os
import random
import shutil
import struct
import tempfile

import numpy as np
import pytest

import real48
import reference

if not hasattr(real48, "read_records"):
    pytest.skip("built without the record layout library", allow_module_level=True)

rng = random.Random(27)

LAYOUT = ("name:string[12], qty:int16, price:real48, flag:bool, code:char, date:int32, "
          "ratio:float32, total:float64, big:float80, skip[3], memo:chars[6], raw:bytes[3], "
          "count:uint64, small:int8")
# The same record with struct: "<" little-endian, "x" padding.
STRUCT = struct.Struct("<B12sh6s?ci fd10s3x6s3sQb")


def float80(x):
    """The 10-byte extended format of a double, exactly: explicit integer bit, bias 16383."""
    if x == 0:
        return bytes(8) + (0x8000 if math.copysign(1, x) < 0 else 0).to_bytes(2, "little")
    m, e = math.frexp(abs(x))  # 0.5 <= m < 1
    significand = int(m * 2**64)
    return significand.to_bytes(8, "little") + ((e - 1 + 16383) | (0x8000 if x < 0 else 0)).to_bytes(2, "little")


def cp437(text):
    return text.encode("cp437")


def random_row(i):
    name = "".join(rng.choice("abcÇüé█░ ") for _ in range(rng.randint(0, 12)))
    return {
        "name": name,
        "qty": rng.choice([-32768, 32767, 0, rng.randint(-32768, 32767)]),
        "price": rng.choice([0.0, 1.5, -2.5, 0.1, 1.7e38, rng.uniform(-1e9, 1e9)]),
        "flag": rng.random() < 0.5,
        "code": rng.choice("AZ09é╬"),
        "date": rng.choice([-2**31, 2**31 - 1, 20270101]),
        "ratio": struct.unpack("<f", struct.pack("<f", rng.uniform(-1, 1)))[0],
        "total": rng.choice([math.inf, -0.0, 5e-324, rng.uniform(-1e300, 1e300)]),
        "big": rng.choice([1.25, -3.0, 0.0, rng.uniform(-1e10, 1e10)]),
        "memo": "".join(rng.choice("xyz") for _ in range(rng.randint(0, 6))),
        "raw": rng.randbytes(3),
        "count": rng.choice([0, 2**64 - 1, rng.getrandbits(64)]),
        "small": rng.choice([-128, 127, i % 100]),
    }


def packed(row):
    name = cp437(row["name"])
    return STRUCT.pack(len(name), name, row["qty"], reference.from_double(row["price"]), row["flag"],
                       cp437(row["code"]), row["date"], row["ratio"], row["total"], float80(row["big"]),
                       row["memo"].encode(), row["raw"], row["count"], row["small"])


@pytest.fixture(scope="module")
def table(tmp_path_factory):
    rows = [random_row(i) for i in range(500)]
    path = tmp_path_factory.mktemp("records") / "table.dat"
    path.write_bytes(b"".join(packed(r) for r in rows))
    return rows, path


def test_the_layout_is_the_tools_layout():
    layout = real48.Layout(LAYOUT)
    assert layout.record_size == STRUCT.size
    assert layout.names == ["name", "qty", "price", "flag", "code", "date", "ratio", "total", "big", "memo",
                            "raw", "count", "small"]


@pytest.mark.parametrize("memmap", [True, False])
def test_read_records_every_type(table, memmap):
    rows, path = table
    records = real48.read_records(path, LAYOUT, memmap=memmap)
    assert records.dtype.names == tuple(real48.Layout(LAYOUT).names)
    for got, row in zip(records, rows):
        for name in ["name", "qty", "flag", "code", "date", "memo", "count", "small"]:
            assert got[name] == row[name], name
        assert got["price"] == reference.to_double(reference.from_double(row["price"]))
        assert struct.pack("<f", got["ratio"]) == struct.pack("<f", row["ratio"])
        assert struct.pack("<d", got["total"]) == struct.pack("<d", row["total"])
        assert got["big"] == np.longdouble(row["big"])
        assert bytes(got["raw"]) == row["raw"]


def test_read_frame_skip_count_and_the_record_number_as_index(table):
    rows, path = table
    frame = real48.read_frame(path, LAYOUT, skip=100, count=50)
    assert list(frame.columns) == real48.Layout(LAYOUT).names
    assert list(frame.index) == list(range(100, 150)) and frame.index.name == "record"
    assert list(frame["name"]) == [r["name"] for r in rows[100:150]]
    assert list(frame["raw"]) == [r["raw"] for r in rows[100:150]]
    assert frame["count"].dtype == np.uint64 and frame["flag"].dtype == bool
    assert len(real48.read_frame(path, LAYOUT, skip=500)) == 0


@pytest.mark.parametrize("source", ["frame", "array"])
def test_write_records_gives_back_the_bytes(table, tmp_path, source):
    _, path = table
    data = real48.read_frame(path, LAYOUT) if source == "frame" else real48.read_records(path, LAYOUT)
    out = tmp_path / "again.dat"
    real48.write_records(out, data, LAYOUT)
    assert out.read_bytes() == path.read_bytes()


def test_texts_in_other_encodings():
    layout = "s:string[8], c:chars[4]"
    record = bytes([3]) + "žůř".encode("cp852") + bytes(5) + "Łódź".encode("cp852")
    for encoding, text in [("cp852", ["žůř", "Łódź"]), ("latin1", [record[1:4].decode("latin-1"), record[9:].decode("latin-1")])]:
        got = real48.read_records(record, layout, encoding=encoding)
        assert [got["s"][0], got["c"][0]] == text
    assert real48.encode_records(real48.read_frame(record, layout, encoding="cp852"), layout, "cp852") == record
    # All 256 bytes of CP437 read and written back.
    every = bytes(range(256))
    layout = "t:chars[256]"
    text = real48.read_records(every[1:] + b"\0", layout)["t"][0]
    assert text == every[1:].decode("cp437")
    assert real48.encode_records({"t": [text]}, layout) == every[1:] + b"\0"


@pytest.mark.parametrize("encoding", ["cp437", "latin-1"])
def test_frame_texts_of_every_byte_and_texts_met_again(encoding):
    """Every byte as a char, a one-byte string and inside longer texts, all twice over, and texts
    that differ only in their middle bytes: each str as Python's own codec decodes the bytes."""
    layout = "c:char, s:string[3], t:chars[3], long:chars[20]"
    records = []
    for b in list(range(256)) * 2:
        middle = bytes([0x41 + b % 26, 0x61 + b // 26])
        records.append(bytes([b, 1, b, 0, 0, b, 0x41, b]) + b"x" * 9 + middle + b"y" * 9)
    frame = real48.read_frame(b"".join(records), layout, encoding=encoding)
    for name, start, end in [("c", 0, 1), ("s", 2, 3), ("t", 5, 8), ("long", 8, 28)]:
        expected = [r[start:end].rstrip(b"\0" if name in ("t", "long") else b"").decode(encoding) for r in records]
        assert list(frame[name]) == expected, name


@pytest.mark.parametrize(
    "record,layout,message",
    [
        (b"\x02", "ok:bool", "record 1, field ok: bool byte is neither 0 nor 1"),
        (b"\x09abc", "s:string[3]", "record 1, field s: length byte is larger than the string.s room"),
        (b"\xff", "t:chars[1]", None),
        (b"\xc3\x28", "t:chars[2]", None),
    ],
)
@pytest.mark.parametrize("reader", [real48.read_records, real48.read_frame], ids=["records", "frame"])
def test_a_damaged_field_names_record_and_field(record, layout, message, reader):
    good = bytes(len(record))
    encoding = "cp437" if message else "utf-8"  # a byte with no character in UTF-8
    with pytest.raises(real48.RecordError, match=message or "record 1, field t: a byte has no character") as raised:
        reader(good + record, layout, encoding=encoding)
    assert raised.value.record == 1 and raised.value.field == layout.split(":")[0]


def test_a_record_cut_short_and_a_skip_past_the_end():
    with pytest.raises(real48.RecordError, match="short last record at offset 12: 3 of 6 bytes") as raised:
        real48.read_records(bytes(15), "x:real48")
    assert raised.value.record == 2
    assert len(real48.read_records(bytes(15), "x:real48", count=2)) == 2
    with pytest.raises(real48.RecordError, match="skip 4 is past the end: there are 2 records"):
        real48.read_records(bytes(12), "x:real48", skip=4)


@pytest.mark.parametrize(
    "layout,message",
    [
        ("qty:int12", 'field "qty": unknown type "int12"'),
        ("a:int8, a:int16", 'a'),
        ("s:string[256]", "s"),
        ("record:int8", "record"),
    ],
)
def test_a_bad_layout_is_refused_by_the_parser(layout, message):
    with pytest.raises(real48.LayoutError, match=message) as raised:
        real48.Layout(layout)
    assert isinstance(raised.value, ValueError)


@pytest.mark.parametrize(
    "column,values,message",
    [
        ("qty", [1, 40000], r'record 1, field qty: 40000 is not an integer of int16'),
        ("qty", [1.5, 2], r'record 0, field qty: 1.5 is not an integer of int16'),
        ("name", ["ok", "x" * 13], r'record 1, field name: .* more than the room of 12'),
        ("name", ["€uro", "ok"], r'record 0, field name: .* outside the encoding'),
        ("price", [1.0, math.nan], r'record 1, field price: nan has no Real48: not a number'),
        ("ratio", [1e39, 0], r'record 0, field ratio: 1e\+39 is out of range for float32'),
        ("flag", [True, 2], r'record 1, field flag: 2 is not a bool'),
        ("raw", [b"abc", b"ab"], r"record 1, field raw: b'ab' is not 3 bytes"),
    ],
)
def test_a_value_that_does_not_fit_writes_nothing(table, tmp_path, column, values, message):
    _, path = table
    frame = real48.read_frame(path, LAYOUT, count=2)
    frame[column] = values
    out = tmp_path / "kept.dat"
    out.write_bytes(b"as it was")
    with pytest.raises(real48.RecordError, match=message):
        real48.write_records(out, frame, LAYOUT)
    assert out.read_bytes() == b"as it was"
    assert list(tmp_path.iterdir()) == [out]


NOBODY = 65534  # as on Debian


def write_as(user, path, records):
    """write_records of records at path as user (None: as we are), in a child process (forked:
    nothing is run again from the build, which another user may not reach); its OSError's
    text, or None."""
    reader, writer = os.pipe()
    child = os.fork()
    if child == 0:  # the child reports through the pipe and ends without pytest's clean-up
        os.close(reader)
        message = b""
        try:
            if user is not None:
                os.setgroups([])
                os.setgid(user)
                os.setuid(user)
            real48.write_records(path, records, LAYOUT)
        except OSError as error:
            message = str(error).encode() or b"?"
        os.write(writer, message)
        os._exit(0)
    os.close(writer)
    with os.fdopen(reader, "rb") as f:
        message = f.read()
    os.waitpid(child, 0)
    return message.decode() or None


def test_write_records_replaces_a_link_s_target_and_no_file_it_may_not_write(table, tmp_path):
    _, path = table
    records = real48.read_records(path, LAYOUT, count=2)
    data = path.read_bytes()[:2 * STRUCT.size]
    # Through a link: the target replaced, the link kept, the target's permission bits kept.
    target = tmp_path / "target.dat"
    target.write_bytes(b"old")
    target.chmod(0o640)
    link = tmp_path / "link.dat"
    link.symlink_to("target.dat")
    assert write_as(None, link, records) is None
    assert link.is_symlink() and target.read_bytes() == data and target.stat().st_mode & 0o777 == 0o640
    # A file the user may not write, in a folder the user may: refused, kept. As root, the
    # write is made as nobody, in a folder nobody may reach and write.
    user = NOBODY if os.geteuid() == 0 else None
    folder = tempfile.mkdtemp()
    try:
        os.chmod(folder, 0o777)
        kept = os.path.join(folder, "kept.dat")
        with open(kept, "wb") as f:
            f.write(b"as it was")
        os.chmod(kept, 0o444)
        message = write_as(user, kept, records)
        assert message is not None and "Permission denied" in message, message
        assert open(kept, "rb").read() == b"as it was" and os.listdir(folder) == ["kept.dat"]
    finally:
        shutil.rmtree(folder)


@pytest.mark.skipif(os.geteuid() != 0, reason="a link of another user is made as root")
def test_write_records_does_not_follow_a_planted_link(table):
    _, path = table
    folder = tempfile.mkdtemp()
    try:
        os.chmod(folder, 0o1777)  # as /tmp
        target = os.path.join(folder, "target.dat")
        with open(target, "wb") as f:
            f.write(b"as it was")
        link = os.path.join(folder, "link.dat")
        os.symlink("target.dat", link)
        os.lchown(link, 12345, 12345)  # neither ours nor the folder's owner's
        message = write_as(None, link, real48.read_records(path, LAYOUT, count=1))
        assert message is not None and "not followed" in message, message
        assert open(target, "rb").read() == b"as it was" and os.path.islink(link)
    finally:
        shutil.rmtree(folder)


def tool(variable):
    """A data tool of this build (ctest names it) when it takes --layout; None otherwise."""
    import os
    import subprocess

    path = os.environ.get(variable)
    if not path or not os.access(path, os.X_OK):  # not built (a run of the Python tests alone)
        return None
    shown = subprocess.run([path, "--help"], capture_output=True, text=True)
    return path if "--layout" in shown.stdout else None


def test_read_frame_equals_real48dump_csv(table):
    import subprocess

    dump = tool("R48_REAL48DUMP")
    if dump is None:
        pytest.skip("real48dump of this build takes no --layout")
    rows, path = table
    done = subprocess.run([dump, f"--layout={LAYOUT}", "--csv", "--format=double", str(path)],
                          capture_output=True, text=True, check=True)
    lines = list(__import__("csv").DictReader(done.stdout.splitlines()))
    frame = real48.read_frame(path, LAYOUT)
    assert len(lines) == len(frame)
    for line, (number, got) in zip(lines, frame.iterrows()):
        assert int(line["record"]) == number
        for name in ["name", "code", "memo"]:
            assert line[name] == got[name]
        for name in ["qty", "date", "count", "small"]:
            assert int(line[name]) == got[name]
        assert line["flag"] == ("true" if got["flag"] else "false")
        assert struct.pack("<d", float(line["price"])) == struct.pack("<d", got["price"])
        assert struct.pack("<f", float(line["ratio"])) == struct.pack("<f", got["ratio"])
        assert struct.pack("<d", float(line["total"])) == struct.pack("<d", got["total"])
        assert np.longdouble(line["big"]) == got["big"]
        assert bytes.fromhex(line["raw"]) == got["raw"]


def test_write_records_equals_real48pack(table, tmp_path):
    import subprocess

    dump, pack = tool("R48_REAL48DUMP"), tool("R48_REAL48PACK")
    if dump is None or pack is None:
        pytest.skip("real48dump or real48pack of this build takes no --layout")
    _, path = table
    lines = subprocess.run([dump, f"--layout={LAYOUT}", "--csv", "--format=double", str(path)],
                           capture_output=True, check=True).stdout
    packed_file = tmp_path / "packed.dat"
    subprocess.run([pack, f"--layout={LAYOUT}", "--csv", "--parse=double", "-o", str(packed_file)],
                   input=lines, check=True)
    ours = tmp_path / "ours.dat"
    real48.write_records(ours, real48.read_frame(path, LAYOUT), LAYOUT)
    assert ours.read_bytes() == packed_file.read_bytes() == path.read_bytes()
