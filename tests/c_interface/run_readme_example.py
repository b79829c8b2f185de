#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs README's ctypes example (the ```python block that loads the library with ctypes.CDLL)
and compares what it prints with the ```text block that follows it.

    run_readme_example.py README.md   (libreal48.so.1 on LD_LIBRARY_PATH)
"""
import re
import subprocess
import sys

readme = open(sys.argv[1], encoding="utf-8").read()
found = re.search(r"^```python\n((?:(?!^```).)*?ctypes\.CDLL.*?)^```\n.*?^```text\n(.*?)^```\n",
                  readme, re.S | re.M)
if not found:
    sys.exit(f"{sys.argv[1]}: no ```python block with ctypes.CDLL followed by a ```text block")
code, expected = found.groups()
run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
if run.returncode != 0 or run.stdout != expected:
    sys.exit(f"README's Python example (status {run.returncode}) printed:\n{run.stdout}{run.stderr}"
             f"instead of:\n{expected}")
