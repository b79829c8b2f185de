# SPDX-License-Identifier: MIT
import os
from typing import Iterable, Optional, Union

import dask.array
import dask.dataframe

from real48 import Layout

Path = Union[str, os.PathLike]

def from_file(path: Path, layout: Optional[Union[str, Layout]] = None, blocksize: Union[int, str] = ..., *,
              encoding: str = "cp437", stride: int = 6,
              offset: int = 0) -> Union[dask.array.Array, dask.dataframe.DataFrame]: ...
def from_files(paths: Iterable[Path], layout: Optional[Union[str, Layout]] = None, *, encoding: str = "cp437",
               stride: int = 6, offset: int = 0) -> Union[dask.array.Array, dask.dataframe.DataFrame]: ...
