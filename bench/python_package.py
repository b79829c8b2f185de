#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Python package against its peers: each figure is the median of five runs.

    python bench/python_package.py [numbers|call|records|dask ...] [--count N] [--dask-count N]

numbers  real48.to_float64 against a bit-level numpy decode of the same buffer, and
         real48.from_float64 (10 M records);
call     one record: to_float64, from_float64, parse, format (microseconds a call);
records  read_frame of a 13-field layout against a struct loop that builds the same DataFrame
         (1 M records);
dask     real48.dask.from_file summed with 8 threads against 1 thread, on a file of 100 M
         records (600 MB, made in a temporary folder and deleted after), beside peers in the
         same chunks: the same bytes summed by numpy as they lie (what memory gives), the
         conversion of a block in cache (what the cores give), the same graph with tasks that
         do nothing (Dask's own cost a compute), and the same partitions converted and summed
         by a plain thread pool (what eight threads give this work without Dask).
Run it with the package installed (README) and on cores kept free of other work (taskset -c).
"""
import argparse
import os
import random
import statistics
import struct
import sys
import tempfile
import time
import timeit

import numpy as np

import real48


def median_seconds(work, runs=5):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def random_records(count, seed=48):
    rng = np.random.default_rng(seed)
    data = rng.integers(0, 256, size=6 * count, dtype=np.uint8)
    data[0::6] |= 1  # no zero records: every one comes back from float64
    return data.tobytes()


def numpy_decode(data):
    """The peer: the format's bits taken apart with numpy and put together with ldexp."""
    raw = np.frombuffer(data, dtype=np.uint8).reshape(-1, 6)
    e = raw[:, 0].astype(np.int32)
    low = raw[:, 1:5].copy().view("<u4").ravel().astype(np.uint64)
    high = raw[:, 5].astype(np.uint64)
    m = low | ((high & np.uint64(0x7F)) << np.uint64(32)) | np.uint64(1 << 39)
    value = np.ldexp(m.astype(np.float64), e - 168)
    value[e == 0] = 0.0
    return np.where(high & np.uint64(0x80), -value, value)


def bench_numbers(count):
    data = random_records(count)
    ours = real48.to_float64(data)
    peer = numpy_decode(data)
    assert np.array_equal(ours.view(np.uint64), peer.view(np.uint64)), "the two decodes disagree"
    t_ours = median_seconds(lambda: real48.to_float64(data))
    t_peer = median_seconds(lambda: numpy_decode(data))
    print(f"to_float64        {count / t_ours / 1e6:8.1f} M records/s   numpy bit decode {count / t_peer / 1e6:7.1f} M/s"
          f"   ratio {t_peer / t_ours:5.1f}")
    assert real48.from_float64(ours) == data
    t_back = median_seconds(lambda: real48.from_float64(ours))
    out = bytearray(len(data))
    t_into = median_seconds(lambda: real48.from_float64(ours, out=out))
    print(f"from_float64      {count / t_back / 1e6:8.1f} M records/s (bytes)   {count / t_into / 1e6:7.1f} M/s (into out=)")


def bench_call():
    record = real48.parse("123.456")
    values = [123.456]
    for what, call in [("to_float64(record)", lambda: real48.to_float64(record)),
                       ("from_float64([x])", lambda: real48.from_float64(values)),
                       ("parse(text)", lambda: real48.parse("123.456")),
                       ("format(record)", lambda: real48.format(record))]:
        n = 200_000
        best = statistics.median(timeit.repeat(call, number=n, repeat=5)) / n
        print(f"{what:18}{best * 1e6:8.3f} us a call")


LAYOUT = ("name:string[20], qty:int16, price:real48, cost:real48, flag:bool, code:char, date:int32, "
          "ratio:float32, total:float64, memo:chars[8], count:uint32, small:int8, tax:real48")
STRUCT = struct.Struct("<B20sh6s6s?cifd8sIb6s")


def bench_records(count):
    rng = random.Random(27)
    rows = []
    for i in range(1000):
        name = "".join(rng.choice("abcdefgh ") for _ in range(rng.randint(0, 20))).encode("cp437")
        rows.append(STRUCT.pack(len(name), name, rng.randint(-999, 999), real48.parse(str(rng.randint(1, 99999) / 100)),
                                real48.parse(str(i)), i % 2 == 0, b"ABC"[i % 3:i % 3 + 1], 20270101 + i,
                                rng.random(), rng.random() * 1e6, b"memo%d" % (i % 100), i, i % 100,
                                real48.parse("0.19")))
    repeated = b"".join(rows) * (count // 1000)
    # The same records with every name and memo its own: no str can be shared.
    distinct = np.frombuffer(repeated, np.uint8).reshape(count // 1000 * 1000, STRUCT.size).copy()
    numbers = np.frombuffer(b"".join(b"%020d" % i for i in range(len(distinct))), "S20")
    offsets = {name: offset for name, _, offset, _, _ in real48.Layout(LAYOUT).fields}
    digits = numbers.view(np.uint8).reshape(-1, 20)
    distinct[:, offsets["name"]] = 20
    distinct[:, offsets["name"] + 1 : offsets["name"] + 21] = digits
    distinct[:, offsets["memo"] : offsets["memo"] + 8] = digits[:, 12:]
    for texts, data in [("texts repeated", repeated), ("texts distinct", distinct.tobytes())]:
        _records_against_struct(data, texts)


def _records_against_struct(data, texts):
    import pandas as pd

    count = len(data) // STRUCT.size

    def struct_loop():
        decoded = {name: [] for name in real48.Layout(LAYOUT).names}
        columns = list(decoded.values())
        for (n, name, qty, price, cost, flag, code, date, ratio, total, memo, cnt, small, tax) in STRUCT.iter_unpack(data):
            values = (name[:n].decode("cp437"), qty, _real(price), _real(cost), flag, code.decode("cp437"), date,
                      ratio, total, memo.rstrip(b"\0").decode("cp437"), cnt, small, _real(tax))
            for column, value in zip(columns, values):
                column.append(value)
        return pd.DataFrame(decoded)

    # Interleaved, and each timed while no frame is kept: a frame of millions of str held alive
    # (and the garbage its loop left) lets the next one reuse freed memory instead of faulting
    # fresh pages in, which would flatter whichever runs while it lives.
    times = {"ours": [], "peer": []}
    for _ in range(5):
        for what, work in [("ours", lambda: real48.read_frame(data, LAYOUT)), ("peer", struct_loop)]:
            start = time.perf_counter()
            work()
            times[what].append(time.perf_counter() - start)
    t_ours, t_peer = statistics.median(times["ours"]), statistics.median(times["peer"])
    ours = real48.read_frame(data, LAYOUT)
    peer = struct_loop()
    assert ours.reset_index(drop=True).astype(object).equals(peer.astype(object)), "the two frames differ"
    print(f"read_frame 13 fields, {texts}  {count / t_ours / 1e6:6.2f} M records/s   struct loop "
          f"{count / t_peer / 1e6:6.3f} M/s   ratio {t_peer / t_ours:6.1f}")


def _real(b):
    """One Real48 in pure Python, from its bits: the struct loop's own decoder."""
    e = b[0]
    if e == 0:
        return -0.0 if b[5] & 0x80 else 0.0
    bits = int.from_bytes(b[1:], "little")
    v = float((1 << 39) | (bits & ((1 << 39) - 1))) * 2.0 ** (e - 168)
    return -v if bits >> 39 else v


def bench_dask(count):
    import mmap

    import dask
    import real48.dask

    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as folder:
        path = os.path.join(folder, "numbers.dat")
        block = random_records(1_000_000)
        with open(path, "wb") as f:
            for _ in range(count // 1_000_000):
                f.write(block)
        ours = real48.dask.from_file(path)  # as a user calls it: the default blocksize
        with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
            cases = {"ours": ours, "memory": _memory_peer(mapped, ours.chunks[0]),
                     "cached": _cached_conversion(mapped, ours.chunks[0]),
                     "alone": _chunked("dask-alone", lambda first, n: np.zeros(1), ours.chunks[0], lambda n: 1)}
            times = {(what, threads): [] for what in cases for threads in (1, 8)}
            sums = {}
            # Interleaved in a random order, five times: the load of the machine falls on all alike.
            runs = [(what, threads) for what in cases for threads in (1, 8)] * 5
            random.Random(5).shuffle(runs)
            for what, threads in runs:
                with dask.config.set(scheduler="threads", num_workers=threads):
                    start = time.perf_counter()
                    total = cases[what].sum().compute()
                    times[(what, threads)].append(time.perf_counter() - start)
                sums.setdefault((what, total.dtype), set()).add(total.tobytes())
            assert all(len(v) == 1 for v in sums.values()), "a sum differs between runs"
        for what, words in [("ours", "real48.dask.from_file(path).sum()"),
                            ("memory", "peer: the same mapped bytes summed as uint64"),
                            ("cached", "peer: the conversion of one cached block a task"),
                            ("alone", "Dask's own cost: the same graph, tasks that do nothing")]:
            t1, t8 = statistics.median(times[(what, 1)]), statistics.median(times[(what, 8)])
            print(f"dask, {count / 1e6:.0f} M records, {words}: 1 thread {t1:6.3f} s, 8 threads {t8:6.3f} s, "
                  f"ratio {t1 / t8:4.1f}")
        # The same partitions converted and summed by a plain thread pool, without Dask: what
        # eight threads give this work on this machine.
        from concurrent.futures import ThreadPoolExecutor

        starts = np.cumsum((0,) + ours.chunks[0][:-1])

        def partition_sum(first, n):
            with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
                return real48.to_float64(mapped, offset=int(first) * 6, count=int(n)).sum()

        pool_times = {1: [], 8: []}
        for threads in [1, 8] * 5:
            with ThreadPoolExecutor(threads) as pool:
                start = time.perf_counter()
                sum(pool.map(partition_sum, starts, ours.chunks[0]))
                pool_times[threads].append(time.perf_counter() - start)
        t1, t8 = statistics.median(pool_times[1]), statistics.median(pool_times[8])
        print(f"dask, {count / 1e6:.0f} M records, peer: the same partitions in a thread pool, no Dask: "
              f"1 thread {t1:6.3f} s, 8 threads {t8:6.3f} s, ratio {t1 / t8:4.1f}")


def _chunked(name, function, records, items):
    """A dask array of one task a chunk, as real48.dask makes them: function(first, n) for each
    chunk of the records, giving items(n) float64 or uint64 items."""
    import dask.array as da
    from dask.base import tokenize

    starts = np.cumsum((0,) + records[:-1])
    name = f"{name}-{tokenize(records)}"
    graph = {(name, i): (function, int(first), int(n)) for i, (first, n) in enumerate(zip(starts, records))}
    return da.Array(graph, name, chunks=(tuple(items(n) for n in records),), dtype=function(0, 0).dtype)


def _memory_peer(mapped, records):
    """What memory gives: the same records' bytes, read in place as uint64 and summed by numpy
    (no conversion, nothing written)."""
    return _chunked("memory-peer", lambda first, n: np.frombuffer(mapped, "<u8", count=n * 6 // 8, offset=first * 6),
                    records, lambda n: n * 6 // 8)


def _cached_conversion(mapped, records):
    """What the cores give when memory does not limit them: each task converts the same 200,000
    records (1.2 MB, which with their 1.6 MB of doubles stay in the cache of eight threads) once
    for every 200,000 of its chunk, and sums them. A piece takes long enough (a quarter of a
    millisecond) that handing the GIL back and forth costs little."""
    piece = 200_000
    return _chunked("cached-conversion",
                    lambda first, n: np.array([real48.to_float64(mapped, count=piece).sum() for _ in range(n // piece)]),
                    records, lambda n: n // piece)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("what", nargs="*", default=["numbers", "call", "records", "dask"])
    parser.add_argument("--count", type=int, default=10_000_000)
    parser.add_argument("--dask-count", type=int, default=100_000_000)
    options = parser.parse_args()
    for what in options.what:
        if what == "numbers":
            bench_numbers(options.count)
        elif what == "call":
            bench_call()
        elif what == "records":
            bench_records(min(options.count, 1_000_000))
        elif what == "dask":
            bench_dask(options.dask_count)
        else:
            sys.exit(f"no benchmark {what!r}")


if __name__ == "__main__":
    main()
