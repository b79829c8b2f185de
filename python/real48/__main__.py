# SPDX-License-Identifier: MIT
"""python -m real48: one data file to a .npy array or CSV, the batch step of an archive job."""
import argparse
import sys

import numpy as np

import real48
from real48._replace import replace_file

DESCRIPTION = """\
Convert a data file of Real48 records to a numpy .npy file or CSV.

Without --layout the file holds one Real48 number a record (6 bytes, or --record-size bytes
with the number at --offset): the .npy is a float64 array, the CSV has the columns
record,value. With --layout (the data tools' layout syntax, or @FILE) every shown field is
a column: the .npy is a structured array, the CSV has record and the fields in layout
order. Numbers are written as the shortest text that reads back as the same double.
"""

EPILOG = """\
examples:
  python -m real48 prices.dat -o prices.npy
  python -m real48 --layout='name:string[20], qty:int16, price:real48' stock.dat -o stock.csv
  python -m real48 --layout=@stock.layout --encoding=cp850 stock.dat --to=csv -o -

exit status: 0 done; 1 a file could not be read or written, or a record is damaged (the
message names the record and the field); 64 a bad option or layout. The output is written
whole or not at all.
"""


def arguments(argv):
    parser = argparse.ArgumentParser(prog="python -m real48", description=DESCRIPTION, epilog=EPILOG,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("file", help="the data file")
    parser.add_argument("-o", "--output", required=True, help="the output file (- for standard output, CSV only)")
    parser.add_argument("--to", choices=["npy", "csv"], help="the output format (default: by the output's name)")
    parser.add_argument("-l", "--layout", help="the record layout: NAME:TYPE[@OFFSET], ... or @FILE")
    parser.add_argument("-r", "--record-size", type=int, default=0, help="bytes a record (default: the layout's end, or 6)")
    parser.add_argument("--offset", type=int, default=0, help="without a layout: the number's offset in a record")
    parser.add_argument("-e", "--encoding", default="cp437", help="the text fields' encoding (default CP437)")
    parser.add_argument("-s", "--skip", type=int, default=0, help="start at record N")
    parser.add_argument("-n", "--count", type=int, help="at most N records")
    parser.add_argument("--version", action="version", version=f"%(prog)s {real48.__version__}")
    return parser.parse_args(argv)


class UsageError(Exception):
    pass


def convert(options):
    to = options.to or ("npy" if options.output.endswith(".npy") else "csv" if options.output.endswith(".csv") else None)
    if to is None:
        raise UsageError("say --to=npy or --to=csv, or name the output *.npy or *.csv")
    if to == "npy" and options.output == "-":
        raise UsageError("a .npy file is not written to standard output")
    if options.skip < 0 or (options.count is not None and options.count < 0) or options.record_size < 0:
        raise UsageError("--skip, --count and --record-size must not be negative")
    if options.layout is not None:
        if not hasattr(real48, "Layout"):
            raise UsageError("--layout: this build of the package has no record layouts")
        try:
            layout = real48.Layout(options.layout, options.record_size)
        except real48.LayoutError as error:
            raise UsageError(f"--layout: {error}") from None
        if to == "npy":
            return to, real48.read_records(options.file, layout, options.encoding, options.skip, options.count)
        return to, real48.read_frame(options.file, layout, options.encoding, options.skip, options.count)
    size = options.record_size or 6
    if options.offset < 0 or options.offset + 6 > size:
        raise UsageError(f"a record of {size} bytes has no room for 6 bytes at offset {options.offset}")
    with open(options.file, "rb") as f:
        data = f.read()
    whole = len(data) // size
    if len(data) % size:
        raise ValueError(f"short last record at offset {whole * size}: {len(data) % size} of {size} bytes")
    if options.skip > whole:
        raise ValueError(f"skip {options.skip} is past the end: there are {whole} records")
    values = real48.to_float64(data, stride=size, offset=options.skip * size + options.offset,
                               count=None if options.count is None else min(options.count, whole - options.skip))
    if to == "npy":
        return to, values
    import pandas as pd

    return to, pd.DataFrame({"value": values}, index=pd.RangeIndex(options.skip, options.skip + len(values), name="record"))


def write(to, result, output):
    if output == "-":
        result.to_csv(sys.stdout, lineterminator="\n", float_format=None)
        return

    def put(f):
        if to == "npy":
            np.save(f, result, allow_pickle=False)
        else:
            result.to_csv(f, lineterminator="\n", encoding="utf-8")

    replace_file(output, put)


def main(argv=None):
    try:
        options = arguments(argv)
    except SystemExit as end:
        return 64 if end.code not in (0, None) else 0
    try:
        to, result = convert(options)
        write(to, result, options.output)
    except UsageError as error:
        print(f"python -m real48: {error}", file=sys.stderr)
        return 64
    except (OSError, ValueError) as error:
        # The library's messages name the file already; the others get its name first.
        named = isinstance(error, OSError) or str(error).startswith(f"{options.file}: ")
        where = "" if named else f"{options.file}: "
        print(f"python -m real48: {where}{error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
