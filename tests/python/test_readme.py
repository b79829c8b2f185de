# SPDX-License-Identifier: MIT
"""README's example of the package (the ```python block that imports real48, followed by a
```text block) prints what README says."""
import pathlib
import re
import subprocess
import sys

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def test_readme_example_prints_what_it_says():
    found = re.search(r"^```python\n((?:(?!^```).)*?^import real48\n.*?)^```\n\s*prints\s*^```text\n(.*?)^```\n",
                      README.read_text(encoding="utf-8"), re.S | re.M)
    assert found, "README has no ```python block importing real48 followed by a ```text block"
    code, expected = found.groups()
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert (run.returncode, run.stdout) == (0, expected), run.stderr
