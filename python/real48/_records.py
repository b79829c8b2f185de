# SPDX-License-Identifier: MIT
"""Whole records of a legacy data file: a layout (the data tools' --layout syntax, parsed by
the same C++ parser), read into a numpy structured array or a pandas DataFrame, and written
back byte for byte."""
import codecs
import os

import numpy as np

from real48 import _core
from real48._replace import replace_file

__all__ = ["Layout", "LayoutError", "RecordError", "read_records", "read_frame", "write_records"]

LayoutError = _core.LayoutError


class RecordError(ValueError):
    """A record whose field cannot be what its type says, or a value that does not fit its
    field: the message and the attributes record (numbered from 0, as the tools number them)
    and field (None for a record cut short) say where."""

    def __init__(self, message, record, field):
        super().__init__(message)
        self.record = record
        self.field = field


def _damaged(record, field, why):
    return RecordError(f"record {record}, field {field}: {why}", record, field)


# The numpy form of each type as it lies in the record, and as it comes out.
_INTEGERS = {"int8": np.dtype("i1"), "int16": np.dtype("<i2"), "int32": np.dtype("<i4"), "int64": np.dtype("<i8"),
             "uint8": np.dtype("u1"), "uint16": np.dtype("<u2"), "uint32": np.dtype("<u4"), "uint64": np.dtype("<u8")}
_FLOATS = {"float32": np.dtype("<f4"), "float64": np.dtype("<f8")}
_LONG_DOUBLE_IS_EXTENDED = np.finfo(np.longdouble).nmant == 63 and np.dtype(np.longdouble).itemsize >= 10


class Layout:
    """A record layout: Layout("name:string[20], qty:int16, price:real48"), or "@FILE" for one
    read from a file. record_size (0: the layout's end) may be larger than the fields need.

    fields: (name, type, offset, size, room) for every field, skip fields included, in order;
    names: the shown fields' names (the columns); record_size: bytes a record.
    """

    def __init__(self, text, record_size=0):
        if isinstance(text, Layout):
            text = text.text
        if text.startswith("@"):
            with open(text[1:], encoding="utf-8") as f:
                text = f.read()
        self.text = text
        self.record_size, self.fields = _core.parse_layout(text, record_size)
        self.shown = [f for f in self.fields if f[1] != "skip"]
        self.names = [f[0] for f in self.shown]

    def __repr__(self):
        return f"Layout({self.text!r}, record_size={self.record_size})"

    def raw_dtype(self):
        """The record as numpy sees its bytes: every shown field at its offset, as stored."""
        formats = []
        for name, kind, offset, size, room in self.shown:
            if kind in _INTEGERS:
                formats.append(_INTEGERS[kind])
            elif kind in _FLOATS:
                formats.append(_FLOATS[kind])
            elif kind in ("bool", "char"):
                formats.append(np.dtype("u1"))
            else:
                formats.append(np.dtype(f"V{size}"))
        return np.dtype({"names": self.names, "formats": formats,
                         "offsets": [f[2] for f in self.shown], "itemsize": self.record_size})


def _layout(layout):
    return layout if isinstance(layout, Layout) else Layout(layout)


def _builtin_encoding(name):
    """The library's own encodings (0 cp437, 1 latin1, 2 utf8) by the names it takes."""
    key = name.upper().replace("-", "").replace("_", "")
    return {"CP437": 0, "IBM437": 0, "437": 0, "ISO88591": 1, "LATIN1": 1, "L1": 1,
            "UTF8": 2}.get(key)


def _codec(encoding):
    builtin = _builtin_encoding(encoding)
    if builtin is not None:
        return builtin, ("cp437", "latin-1", "utf-8")[builtin]
    try:
        return None, codecs.lookup(encoding).name
    except LookupError:
        raise ValueError(f"unknown encoding {encoding!r}") from None


def _record_bytes(source, memmap):
    if isinstance(source, (str, os.PathLike)):
        if memmap and os.path.getsize(source) > 0:
            return np.memmap(source, dtype=np.uint8, mode="r")
        with open(source, "rb") as f:
            return np.frombuffer(f.read(), dtype=np.uint8)
    view = memoryview(source)
    if not view.c_contiguous:
        raise ValueError("the buffer of records is not contiguous")
    return np.frombuffer(view.cast("B") if view.format != "B" or view.ndim != 1 else view, dtype=np.uint8)


def _texts(block, layout, field, n, encoding, first_record, objects):
    name, kind, offset, size, room = field
    builtin, codec = encoding
    if builtin is not None:
        if objects:
            data, damaged, status = _core.text_objects(block, layout.record_size, n, kind, offset, size, room, builtin)
        else:
            data, width, damaged, status = _core.decode_texts(block, layout.record_size, n, kind, offset, size, room,
                                                              builtin)
        if damaged >= 0:
            raise _damaged(first_record + damaged, name, _core.field_status_texts[status])
        if objects:
            return data
        return np.frombuffer(data, dtype=f"<U{width}") if n else np.zeros(0, f"<U{width}")
    lengths, damaged = _core.text_lengths(block, layout.record_size, n, kind, offset, size, room)
    if damaged >= 0:
        raise _damaged(first_record + damaged, name, _core.field_status_texts[2])
    lengths = np.frombuffer(lengths, dtype=np.uint16)
    start = offset + (1 if kind == "string" else 0)
    rows = block.reshape(n, layout.record_size)
    texts = []
    for i in range(n):
        try:
            texts.append(bytes(rows[i, start : start + lengths[i]]).decode(codec))
        except UnicodeDecodeError:
            raise _damaged(first_record + i, name, _core.field_status_texts[3]) from None
    if objects:
        return texts
    width = 1 if kind == "char" else room
    return np.array(texts, dtype=f"<U{max([width] + [len(t) for t in texts])}")


def read_records(path_or_buffer, layout, encoding="cp437", skip=0, count=None, memmap=True):
    """The records of a file (a path) or a buffer as a numpy structured array, one field per
    shown field of the layout, in its order: real48 as float64, intN and uintN as themselves,
    float32 and float64 as themselves, float80 as numpy.longdouble (the same 80-bit format),
    bool as bool, char, string[N] and chars[N] as str decoded from encoding, bytes[N] as raw
    bytes (numpy void). skip records are passed over, count (None: all) read at most; with
    memmap a file is mapped rather than read whole.

    A field that is not what its type says (a bool byte neither 0 nor 1, a counted string longer
    than its room, a byte with no character in the encoding), a record cut short and a skip past
    the end raise RecordError with the record and the field.
    """
    layout = _layout(layout)
    columns = _decoded_columns(path_or_buffer, layout, encoding, skip, count, memmap)
    result = np.empty(len(next(iter(columns.values()))), dtype=[(name, columns[name].dtype) for name in layout.names])
    for name in layout.names:
        result[name] = columns[name]
    return result


def _decoded_columns(path_or_buffer, layout, encoding, skip, count, memmap, objects=False):
    """Every shown field of the records as a numpy array of its own (with objects, the texts
    as lists of str). A fault in a file is reported after its name, as the tools do."""
    try:
        return _decode(path_or_buffer, layout, encoding, skip, count, memmap, objects)
    except RecordError as error:
        if not isinstance(path_or_buffer, (str, os.PathLike)):
            raise
        raise RecordError(f"{os.fspath(path_or_buffer)}: {error}", error.record, error.field) from None


def _decode(path_or_buffer, layout, encoding, skip, count, memmap, objects):
    codec = _codec(encoding)
    raw = _record_bytes(path_or_buffer, memmap)
    size = layout.record_size
    whole, rest = divmod(len(raw), size)
    if skip < 0 or (count is not None and count < 0):
        raise ValueError("skip and count must not be negative")
    if skip > whole:
        raise RecordError(f"skip {skip} is past the end: there are {whole} records", whole, None)
    n = whole - skip if count is None else min(count, whole - skip)
    if rest and skip + n == whole and (count is None or count > n):
        raise RecordError(f"short last record at offset {whole * size}: {rest} of {size} bytes", whole, None)
    block = raw[skip * size : (skip + n) * size]
    fixed = _fixed_columns(block, layout, n)
    columns = {}
    for field in layout.shown:
        name, kind = field[0], field[1]
        if name in fixed:
            column, damaged = fixed[name]
            if damaged >= 0:
                raise _damaged(skip + damaged, name, _core.field_status_texts[1])
            columns[name] = column
        elif kind == "float80":
            raise NotImplementedError("float80 fields need numpy.longdouble to be the 80-bit format (x86)")
        elif kind in ("char", "string", "chars"):
            columns[name] = _texts(block, layout, field, n, codec, skip, objects)
        elif objects:  # bytes[N], for a frame: a bytes object a record
            columns[name] = _core.bytes_objects(block, layout.record_size, n, field[2], field[3])
        else:  # bytes[N]
            stored = np.frombuffer(block, dtype=layout.raw_dtype(), count=n) if n else np.zeros(0, layout.raw_dtype())
            columns[name] = np.ascontiguousarray(stored[name])
    return columns


def _fixed_columns(block, layout, n):
    """The numbers and bools of the records, each field into an array of its own, all in one
    pass over the records: {name: (array, first damaged record or -1)}."""
    plan, names = [], []
    for name, kind, offset, size, room in layout.shown:
        if kind == "real48":
            entry = (1, offset, 6, np.empty(n, np.float64))
        elif kind in _INTEGERS:
            entry = (0, offset, size, np.empty(n, _INTEGERS[kind].newbyteorder("=")))
        elif kind in _FLOATS:
            entry = (0, offset, size, np.empty(n, _FLOATS[kind].newbyteorder("=")))
        elif kind == "float80" and _LONG_DOUBLE_IS_EXTENDED:
            entry = (0, offset, 10, np.empty(n, np.longdouble))  # the 10 bytes, the rest zero
        elif kind == "bool":
            entry = (2, offset, 1, np.empty(n, bool))
        else:
            continue
        plan.append(entry)
        names.append(name)
    damaged = _core.fixed_columns(block, layout.record_size, n, tuple(plan))
    return {name: (entry[3], first) for name, entry, first in zip(names, plan, damaged)}


def read_frame(path_or_buffer, layout, encoding="cp437", skip=0, count=None, memmap=True):
    """The records as a pandas DataFrame: columns in layout order, named by it, the record
    number (from 0 at the start of the file) as the index; text fields as str, bytes[N] as
    bytes. See read_records for the types and the errors."""
    import pandas as pd

    layout = _layout(layout)
    columns = _decoded_columns(path_or_buffer, layout, encoding, skip, count, memmap, objects=True)
    n = len(next(iter(columns.values())))
    index = pd.RangeIndex(skip, skip + n, name="record")
    return pd.DataFrame(columns, index=index, copy=False)


# ---------------------------------------------------------------------------------------
# Writing
# ---------------------------------------------------------------------------------------

def _column(data, name):
    try:
        column = data[name]
    except (KeyError, ValueError, IndexError):
        raise ValueError(f'no column "{name}" for the field of that name') from None
    return column.to_numpy() if hasattr(column, "to_numpy") else np.asarray(column)


def _first_bad(mask):
    bad = np.flatnonzero(mask)
    return int(bad[0]) if len(bad) else None


def _integers(values, name, kind):
    target = _INTEGERS[kind]
    info = np.iinfo(target)
    if values.dtype.kind in "iu":
        source = np.iinfo(values.dtype)
        bad = np.zeros(len(values), bool)
        if source.min < info.min:
            bad |= values < max(info.min, source.min)
        if source.max > info.max:
            bad |= values > min(info.max, source.max)
        row = _first_bad(bad)
        if row is None:
            return values.astype(target)
    elif values.dtype.kind == "b":
        return values.astype(target)
    else:
        row = None
        out = np.empty(len(values), target)
        for i, v in enumerate(values):
            try:
                whole = int(v)
                ok = whole == v and info.min <= whole <= info.max
            except (TypeError, ValueError, OverflowError):
                ok = False
            if not ok:
                row = i
                break
            out[i] = whole
        if row is None:
            return out
    raise _damaged(row, name, f"{values[row]!r} is not an integer of {kind}")


def _encoded_texts(values, name, kind, room, codec):
    width = 1 + room if kind == "string" else room
    out = bytearray(len(values) * width)
    for i, v in enumerate(values):
        if not isinstance(v, str):
            raise _damaged(i, name, f"{v!r} is not a text")
        try:
            text = v.encode(codec)
        except UnicodeEncodeError:
            raise _damaged(i, name, f"{v!r} has a character outside the encoding {codec}") from None
        if kind == "char" and len(text) != 1:
            raise _damaged(i, name, f"{v!r} is not one character")
        if len(text) > room:
            raise _damaged(i, name, f"{v!r} takes {len(text)} bytes, more than the room of {room}")
        at = i * width
        if kind == "string":
            out[at] = len(text)
            at += 1
        out[at : at + len(text)] = text
    return np.frombuffer(bytes(out), dtype=f"V{width}") if kind != "char" else np.frombuffer(bytes(out), np.uint8)


def encode_records(data, layout, encoding="cp437"):
    """The bytes of the records for a DataFrame, a structured array or a mapping of columns:
    padding and the room after a text zero. A value that does not fit its field raises
    RecordError with the record (the row) and the field."""
    layout = _layout(layout)
    _, codec = _codec(encoding)
    columns = {name: _column(data, name) for name in layout.names}
    n = len(next(iter(columns.values())))
    if any(len(c) != n for c in columns.values()):
        raise ValueError("the columns are not of one length")
    stored = np.zeros(n, dtype=layout.raw_dtype())
    for name, kind, offset, size, room in layout.shown:
        values = columns[name]
        if kind == "real48":
            try:
                _core.from_float64(np.asarray(values, dtype=np.float64), out=stored[name])
            except _core.Real48Error as error:
                why = str(error).split(": ", 1)[1]
                raise _damaged(error.index, name, f"{values[error.index]!r} has no Real48: {why}") from None
        elif kind in _INTEGERS:
            stored[name] = _integers(values, name, kind)
        elif kind in _FLOATS:
            wide = np.asarray(values, dtype=np.float64)
            with np.errstate(over="ignore"):  # an overflow is found below and named
                narrow = wide.astype(_FLOATS[kind])
            row = _first_bad(np.isinf(narrow) & np.isfinite(wide))
            if row is not None:
                raise _damaged(row, name, f"{wide[row]!r} is out of range for {kind}")
            stored[name] = narrow
        elif kind == "float80":
            if not _LONG_DOUBLE_IS_EXTENDED:
                raise NotImplementedError("float80 fields need numpy.longdouble to be the 80-bit format (x86)")
            extended = np.ascontiguousarray(values, dtype=np.longdouble)
            width = extended.dtype.itemsize
            stored[name] = np.ascontiguousarray(extended.view(np.uint8).reshape(n, width)[:, :10]).view("V10").ravel()
        elif kind == "bool":
            if values.dtype == bool:
                stored[name] = values
            else:
                row = next((i for i, v in enumerate(values) if not (v is True or v is False or v in (0, 1))), None)
                if row is not None:
                    raise _damaged(row, name, f"{values[row]!r} is not a bool")
                stored[name] = values.astype(bool)
        elif kind in ("char", "string", "chars"):
            stored[name] = _encoded_texts(values, name, kind, room, codec)
        else:  # bytes[N]
            out = bytearray()
            for i, v in enumerate(values):
                b = bytes(v) if isinstance(v, (bytes, bytearray, memoryview, np.void)) else None
                if b is None or len(b) != room:
                    raise _damaged(i, name, f"{v!r} is not {room} bytes")
                out += b
            stored[name] = np.frombuffer(bytes(out), dtype=f"V{room}")
    return stored.tobytes()


def write_records(path, frame_or_array, layout, encoding="cp437"):
    """Writes the records (see encode_records) to path, the same bytes as real48pack writes
    for the layout. The file is replaced whole: on any error nothing is written and a file
    already there stays as it was. As real48pack's -o, a symbolic link is followed (but not one
    another user may have planted in a sticky folder such as /tmp), and a file the user may not
    write is not replaced."""
    data = encode_records(frame_or_array, layout, encoding)
    replace_file(path, lambda f: f.write(data))
