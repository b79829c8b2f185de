# SPDX-License-Identifier: MIT
"""python -m real48 as a batch job runs it: a file to .npy or CSV, the status and the message."""
import csv
import subprocess
import sys

import numpy as np
import pytest

import reference
from test_numbers import bits, random_records


def run(*arguments):
    return subprocess.run([sys.executable, "-m", "real48", *map(str, arguments)], capture_output=True, text=True)


def test_help_names_the_formats():
    done = run("--help")
    assert done.returncode == 0 and ".npy" in done.stdout and "--layout" in done.stdout


def test_bare_numbers_to_npy_and_csv(tmp_path):
    data = random_records(1000)
    (tmp_path / "n.dat").write_bytes(data)
    assert run(tmp_path / "n.dat", "-o", tmp_path / "n.npy").returncode == 0
    assert np.array_equal(bits(np.load(tmp_path / "n.npy")), bits(reference.decode_array(data)))
    done = run(tmp_path / "n.dat", "--skip=10", "--count=5", "--to=csv", "-o", "-")
    assert done.returncode == 0
    rows = list(csv.reader(done.stdout.splitlines()))
    assert rows[0] == ["record", "value"] and [int(r[0]) for r in rows[1:]] == list(range(10, 15))
    assert [float(r[1]) for r in rows[1:]] == list(reference.decode_array(data)[10:15])


@pytest.mark.skipif(not hasattr(__import__("real48"), "read_frame"), reason="built without the record layout library")
def test_records_with_a_layout_to_csv(tmp_path):
    record = bytes([2]) + b"ab" + bytes(3) + (7).to_bytes(2, "little") + reference.from_double(1.5)
    (tmp_path / "r.dat").write_bytes(record * 3)
    done = run("--layout=name:string[5], qty:int16, price:real48", tmp_path / "r.dat", "-o", tmp_path / "r.csv")
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "r.csv").read_text().splitlines() == ["record,name,qty,price", "0,ab,7,1.5", "1,ab,7,1.5", "2,ab,7,1.5"]
    (tmp_path / "bad.dat").write_bytes(record + bytes([9]) + record[1:])
    done = run("--layout=name:string[5], qty:int16, price:real48", tmp_path / "bad.dat", "-o", tmp_path / "bad.csv")
    assert done.returncode == 1 and f"{tmp_path / 'bad.dat'}: record 1, field name: length byte is larger" in done.stderr
    assert not (tmp_path / "bad.csv").exists()
    done = run("--layout=qty:int12", tmp_path / "r.dat", "-o", tmp_path / "r.csv")
    assert done.returncode == 64 and 'unknown type "int12"' in done.stderr


def test_failures_have_a_status_and_keep_the_output(tmp_path):
    (tmp_path / "cut.dat").write_bytes(bytes(10))
    (tmp_path / "out.npy").write_bytes(b"kept")
    done = run(tmp_path / "cut.dat", "-o", tmp_path / "out.npy")
    assert done.returncode == 1 and "short last record at offset 6: 4 of 6 bytes" in done.stderr
    assert (tmp_path / "out.npy").read_bytes() == b"kept"
    assert run(tmp_path / "missing.dat", "-o", tmp_path / "x.npy").returncode == 1
    assert run(tmp_path / "cut.dat", "-o", tmp_path / "x.txt").returncode == 64
    assert run("--no-such-option").returncode == 64
