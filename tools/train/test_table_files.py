#!/usr/bin/env python3
"""The table file names and sizes of the Python tools are those of the
engine's list, and write_zero_tables writes files of exactly those sizes."""
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import table_files  # noqa: E402


def engine_list():
    with open(os.path.join(ROOT, "src", "eval", "eval_table_files.h")) as f:
        return tuple((name, int(size)) for name, size in re.findall(r'^  \{"([A-Za-z_]+\.bin)", (\d+)\},$', f.read(), re.M))


def main():
    want = engine_list()
    assert len(want) == 3, want
    assert table_files.TABLE_FILES == want, (table_files.TABLE_FILES, want)
    assert table_files.TABLES_BYTES == sum(size for _, size in want)
    with tempfile.TemporaryDirectory() as d:
        table_files.write_zero_tables(d)
        assert sorted(os.listdir(d)) == sorted(name for name, _ in want), os.listdir(d)
        for name, size in want:
            assert os.path.getsize(os.path.join(d, name)) == size, name
    print("table files agree:", ", ".join(f"{n}={s}" for n, s in want))


if __name__ == "__main__":
    main()
