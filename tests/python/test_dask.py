# SPDX-License-Identifier: MIT
"""real48.dask: partitions of whole records, equal to one process bit for bit, on a local
cluster of processes and of threads."""
import numpy as np
import pytest

distributed = pytest.importorskip("distributed")

import real48
import real48.dask
import reference
from test_numbers import bits, random_records


@pytest.fixture(scope="module")
def numbers_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("dask") / "numbers.dat"
    path.write_bytes(random_records(100_003))  # a prime count: the last block is short
    return path


@pytest.fixture(scope="module", params=["processes", "threads"])
def client(request):
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=request.param == "processes",
                                  dashboard_address=":0") as cluster, distributed.Client(cluster) as c:
        yield c


def test_from_file_blocks_are_whole_records(numbers_file):
    values = real48.dask.from_file(numbers_file, blocksize=6 * 1000 + 5)
    assert values.chunks == ((1000,) * 100 + (3,),)
    assert np.array_equal(bits(values.compute(scheduler="sync")), bits(reference.decode_array(numbers_file.read_bytes())))


def test_a_cluster_gives_what_one_process_gives(numbers_file, client):
    one_process = real48.to_float64(numbers_file.read_bytes())
    values = real48.dask.from_file(numbers_file, blocksize="64kB")
    assert values.npartitions > 4
    assert np.array_equal(bits(client.compute(values).result()), bits(one_process))
    assert client.compute(values.sum()).result() == values.sum().compute(scheduler="sync")


def test_from_files_one_partition_per_file(tmp_path, client):
    paths, parts = [], []
    for i, count in enumerate([5, 0, 1234, 77]):
        path = tmp_path / f"part{i}.dat"
        path.write_bytes(random_records(count))
        paths.append(path)
        parts.append(reference.decode_array(path.read_bytes()))
    values = real48.dask.from_files(paths)
    assert values.chunks == ((5, 0, 1234, 77),)
    assert np.array_equal(bits(client.compute(values).result()), bits(np.concatenate(parts)))


def test_records_with_the_number_inside(tmp_path):
    path = tmp_path / "records.dat"
    numbers = random_records(300)
    path.write_bytes(b"".join(b"ab" + numbers[6 * i : 6 * i + 6] + b"cdef" for i in range(300)))
    values = real48.dask.from_file(path, blocksize=120, stride=12, offset=2)
    assert values.chunks[0][0] == 10
    assert np.array_equal(bits(values.compute(scheduler="threads")), bits(reference.decode_array(numbers)))


def test_a_file_that_is_not_whole_records_is_refused(tmp_path):
    path = tmp_path / "cut.dat"
    path.write_bytes(bytes(6 * 10 + 4))
    with pytest.raises(ValueError, match="64 bytes are not whole records of 6 bytes"):
        real48.dask.from_file(path)


needs_layouts = pytest.mark.skipif(not hasattr(real48, "read_frame"), reason="built without the record layout library")


@needs_layouts
def test_a_frame_of_whole_records_equals_one_process(tmp_path, client):
    import pandas.testing
    from test_records import LAYOUT, packed, random_row

    path = tmp_path / "table.dat"
    path.write_bytes(b"".join(packed(random_row(i)) for i in range(2001)))
    size = real48.Layout(LAYOUT).record_size
    frame = real48.dask.from_file(path, LAYOUT, blocksize=size * 300 + 1)
    assert frame.npartitions == 7 and frame.known_divisions
    one_process = real48.read_frame(path, LAYOUT)
    got = client.compute(frame).result()
    pandas.testing.assert_frame_equal(got, one_process, check_exact=True)
    assert np.array_equal(bits(got["total"]), bits(one_process["total"]))
    if client.cluster.processes:  # Debian's distributed 2022.12 fails any frame reduction on in-process workers
        assert client.compute(frame.qty.sum()).result() == one_process.qty.sum()
    # An archive of files, one partition each: the concatenation of their frames.
    halves = [tmp_path / "a.dat", tmp_path / "b.dat"]
    halves[0].write_bytes(path.read_bytes()[: 1000 * size])
    halves[1].write_bytes(path.read_bytes()[1000 * size :])
    archive = real48.dask.from_files(halves, LAYOUT)
    assert archive.npartitions == 2
    got = client.compute(archive).result()
    assert list(got.index) == list(range(1000)) + list(range(1001))
    pandas.testing.assert_frame_equal(got.reset_index(drop=True), one_process.reset_index(drop=True), check_exact=True)
