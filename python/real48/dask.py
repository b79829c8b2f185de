# SPDX-License-Identifier: MIT
"""Files larger than one machine: Dask collections whose partitions are byte ranges of whole
records, each read and converted by a worker of its own.

    >>> import real48.dask
    >>> values = real48.dask.from_file("prices.dat")          # a bare file of Real48 numbers
    >>> values.mean().compute()
    >>> frame = real48.dask.from_file("stock.dat", "name:string[20], qty:int16, price:real48")
    >>> frame.groupby("name").price.sum().compute()

The conversions release the GIL, so the threads of one machine share the work (a frame's
text fields become str objects, which needs the GIL: for layouts heavy with text, processes
share it better); on a distributed cluster every worker opens the file by its path, which must therefore name the
same file on every machine (a shared file system). For an archive of many files,
from_files gives one partition per file.
"""
import mmap
import os

import numpy as np

import real48

__all__ = ["from_file", "from_files"]

# 16 MiB of records a partition: tens of milliseconds of work a task, so that Dask's own cost
# per task stays small, and enough tasks for eight threads to share a 600 MB file evenly.
# Summing a file of 100 M records, 64 MiB was slower with one thread and with eight, 4 MiB
# and less slower with eight.
DEFAULT_BLOCKSIZE = 16 * 1024 * 1024


def _block_bytes(blocksize):
    if isinstance(blocksize, str):
        from dask.utils import parse_bytes

        blocksize = parse_bytes(blocksize)
    if blocksize is None or int(blocksize) <= 0:
        raise ValueError(f"blocksize must be a positive number of bytes, not {blocksize!r}")
    return int(blocksize)


def _record_count(path, stride):
    size = os.stat(path).st_size
    if size % stride:
        raise ValueError(
            f"{os.fspath(path)}: {size} bytes are not whole records of {stride} bytes "
            f"({size % stride} left over)"
        )
    return size // stride


def _read_numbers(path, first, count, stride, offset):
    """Records first .. first + count of a file, converted: one partition's work. The file is
    mapped, not read: the records go from the page cache straight into the float64 array."""
    if count == 0:
        return np.zeros(0, dtype=np.float64)
    with open(path, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        if size < (first + count) * stride:
            raise OSError(f"{os.fspath(path)}: the file ended at record {size // stride}, "
                          f"{count} records from record {first} were expected")
        with mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
            return real48.to_float64(mapped, stride=stride, offset=first * stride + offset, count=count)


def _ranges(count, per_block):
    return [(first, min(per_block, count - first)) for first in range(0, count, per_block)] or [(0, 0)]


def _number_array(pieces, stride, offset):
    """A dask array of float64 from (path, first record, count) pieces, one chunk each."""
    import dask.array as da
    from dask.base import tokenize

    name = "real48-numbers-" + tokenize(pieces, stride, offset)
    graph = {
        (name, i): (_read_numbers, path, first, count, stride, offset)
        for i, (path, first, count) in enumerate(pieces)
    }
    return da.Array(graph, name, chunks=(tuple(count for _, _, count in pieces),), dtype=np.float64)


def _read_frame(path, first, count, layout_text, record_size, encoding):
    """Records first .. first + count of a file as a DataFrame: one partition's work."""
    layout = real48.Layout(layout_text, record_size)
    return real48.read_frame(path, layout, encoding=encoding, skip=first, count=count)


def _frame(pieces, layout, encoding, divisions):
    from dask.base import tokenize
    from dask.dataframe.core import new_dd_object

    meta = real48.read_frame(b"", layout, encoding=encoding)
    name = "real48-records-" + tokenize(pieces, layout.text, layout.record_size, encoding)
    graph = {
        (name, i): (_read_frame, path, first, count, layout.text, layout.record_size, encoding)
        for i, (path, first, count) in enumerate(pieces)
    }
    return new_dd_object(graph, name, meta, divisions or [None] * (len(pieces) + 1))


def from_file(path, layout=None, blocksize=DEFAULT_BLOCKSIZE, *, encoding="cp437", stride=6, offset=0):
    """A file of records as a Dask collection, in partitions of whole records.

    With a layout (the text or a real48.Layout), a dask DataFrame of the records as
    real48.read_frame gives them, indexed by record number (the divisions are known).
    Without one the file holds one number per record: a dask array of float64, from bare
    Real48 numbers (stride 6) or from records of stride bytes with the number at offset.
    blocksize (bytes, or a text such as "64MiB"; 16 MiB when not given) is rounded down to
    whole records, one record at least. The file's size must be a multiple of the record size.
    """
    path = os.fspath(path)
    if layout is not None:
        layout = real48.Layout(layout)
        per_block = max(1, _block_bytes(blocksize) // layout.record_size)
        count = _record_count(path, layout.record_size)
        pieces = [(path, first, n) for first, n in _ranges(count, per_block)]
        divisions = [first for _, first, _ in pieces] + [max(count - 1, 0)]
        return _frame(pieces, layout, encoding, divisions)
    if stride < 6 or offset < 0 or offset > stride - 6:
        raise ValueError(f"a record of {stride} bytes has no room for 6 bytes at offset {offset}")
    per_block = max(1, _block_bytes(blocksize) // stride)
    count = _record_count(path, stride)
    return _number_array([(path, first, n) for first, n in _ranges(count, per_block)], stride, offset)


def from_files(paths, layout=None, *, encoding="cp437", stride=6, offset=0):
    """Many files of records as one Dask collection, one partition per file, in the order
    given: with a layout a dask DataFrame (each file's records numbered from 0, so the
    divisions are unknown), without one a dask array of float64 (see from_file)."""
    paths = [os.fspath(p) for p in paths]
    if not paths:
        raise ValueError("from_files needs at least one file")
    if layout is not None:
        layout = real48.Layout(layout)
        pieces = [(p, 0, _record_count(p, layout.record_size)) for p in paths]
        return _frame(pieces, layout, encoding, None)
    if stride < 6 or offset < 0 or offset > stride - 6:
        raise ValueError(f"a record of {stride} bytes has no room for 6 bytes at offset {offset}")
    return _number_array([(p, 0, _record_count(p, stride)) for p in paths], stride, offset)
