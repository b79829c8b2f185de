# SPDX-License-Identifier: MIT
# Type hints of the package real48 (the functions of its extension and of real48._records).
import os
from typing import Any, Iterable, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt
import pandas

Buffer = Any  # bytes, bytearray, memoryview, mmap, a numpy array: anything with the buffer protocol
Source = Union[str, os.PathLike, Buffer]

__version__: str

class Real48Error(ValueError):
    index: Optional[int]

class LayoutError(ValueError):
    field: str
    line: int

class RecordError(ValueError):
    record: int
    field: Optional[str]
    def __init__(self, message: str, record: int, field: Optional[str]) -> None: ...

def to_float64(buf: Buffer, stride: Optional[int] = None, offset: int = 0,
               count: Optional[int] = None) -> npt.NDArray[np.float64]: ...
def from_float64(values: npt.ArrayLike, out: Optional[Buffer] = None, stride: int = 6,
                 offset: int = 0) -> Any: ...
def parse(text: Union[str, bytes], mode: str = "legacy") -> bytes: ...
def format(record: Buffer, width: int = 17, decimals: int = -1) -> str: ...
def exact_decimal(record: Buffer) -> str: ...

class Layout:
    text: str
    record_size: int
    fields: Tuple[Tuple[str, str, int, int, int], ...]
    names: list[str]
    def __init__(self, text: Union[str, "Layout"], record_size: int = 0) -> None: ...
    def raw_dtype(self) -> np.dtype: ...

LayoutLike = Union[str, Layout]

def read_records(path_or_buffer: Source, layout: LayoutLike, encoding: str = "cp437", skip: int = 0,
                 count: Optional[int] = None, memmap: bool = True) -> np.ndarray: ...
def read_frame(path_or_buffer: Source, layout: LayoutLike, encoding: str = "cp437", skip: int = 0,
               count: Optional[int] = None, memmap: bool = True) -> pandas.DataFrame: ...
def encode_records(data: Union[pandas.DataFrame, np.ndarray, Mapping[str, Sequence[Any]]], layout: LayoutLike,
                   encoding: str = "cp437") -> bytes: ...
def write_records(path: Union[str, os.PathLike], frame_or_array: Union[pandas.DataFrame, np.ndarray, Mapping[str, Sequence[Any]]],
                  layout: LayoutLike, encoding: str = "cp437") -> None: ...
