"""The three evaluation table files, their names and sizes in bytes: the
Python tools' copy of src/eval/eval_table_files.h (test_table_files.py
checks that the two agree)."""
import os

TABLE_FILES = (("KK_synthesized.bin", 52488), ("KKP_synthesized.bin", 81251424),
               ("KPP_synthesized.bin", 776402496))
TABLES_BYTES = sum(size for _, size in TABLE_FILES)


def write_zero_tables(folder):
    """All-zero tables (sparse files) in folder, which must exist."""
    for name, size in TABLE_FILES:
        with open(os.path.join(folder, name), "wb") as f:
            f.truncate(size)
