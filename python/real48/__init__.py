# SPDX-License-Identifier: MIT
"""Files of 6-byte Real48 numbers in numpy, pandas and Dask.

Numbers, bit-exact both ways (the library's own conversions, compiled into the module):

    >>> import real48
    >>> real48.to_float64(bytes.fromhex("810000000040 8200000000a0"))
    array([ 1.5, -2.5])
    >>> real48.from_float64([1.5, -2.5]).hex(" ", 6)
    '810000000040 8200000000a0'
    >>> real48.format(real48.parse("123.456"))
    ' 1.2345600000E+02'
"""
from real48._core import Real48Error, exact_decimal, format, from_float64, parse, to_float64

__all__ = ["Real48Error", "exact_decimal", "format", "from_float64", "parse", "to_float64"]

from real48 import _core

if hasattr(_core, "parse_layout"):  # built with the record layout library
    from real48._records import (Layout, LayoutError, RecordError, encode_records, read_frame, read_records,
                                 write_records)

    __all__ += ["Layout", "LayoutError", "RecordError", "encode_records", "read_frame", "read_records",
                "write_records"]
__version__ = "1.0.0"
