#!/usr/bin/env python3
"""Looks into factor files (factors.bin) and the KPP table file.

  factors.py info F                       groups, element counts and sizes of F
  factors.py strip F OUT GROUP...         F without the named groups
  factors.py zero-small F OUT GROUP N     F with the elements of GROUP whose board
                                          and turn halves are both below N in size zeroed
                                          (zeroed elements compress to almost nothing)
  factors.py kpp-blocks KPP               digest of every king's block of a
                                          KPP_synthesized.bin, and how many differ
  factors.py kpp-diff KPP_A KPP_B         share of the off-diagonal KPP elements that
                                          differ between two tables

Version-2 files hold a group count and per group a header (name, number of
canonical elements) and its elements; version-1 files (no headers) hold the
groups KK, KKP, KP, P and PP.
"""

import array
import hashlib
import operator
import struct
import sys

MAGIC_V1 = b"KPPTFAC1"
MAGIC_V2 = b"KPPTFAC2"
WIDE = {"KK"}  # int32 halves; every other group int16
FE_END = 1548
SQ_NB = 81


def element_bytes(name):
    return 8 if name in WIDE else 4


def read_groups(path):
    """[(name, count, bytes)] of a version-2 factor file."""
    data = open(path, "rb").read()
    if data[:8] == MAGIC_V1:
        raise SystemExit(f"{path}: first version, no group headers (use the engine to rewrite it)")
    if data[:8] != MAGIC_V2:
        raise SystemExit(f"{path}: not a factor file")
    (n,) = struct.unpack_from("<I", data, 8)
    pos, groups = 12, []
    for _ in range(n):
        name = data[pos:pos + 8].rstrip(b"\0").decode()
        (count,) = struct.unpack_from("<Q", data, pos + 8)
        pos += 16
        size = count * element_bytes(name)
        if pos + size > len(data):
            raise SystemExit(f"{path}: group {name} is cut short")
        groups.append((name, count, data[pos:pos + size]))
        pos += size
    if pos != len(data):
        raise SystemExit(f"{path}: {len(data) - pos} bytes after the last group")
    return groups


def write_groups(path, groups):
    with open(path, "wb") as f:
        f.write(MAGIC_V2 + struct.pack("<I", len(groups)))
        for name, count, body in groups:
            f.write(name.encode().ljust(8, b"\0") + struct.pack("<Q", count) + body)


def zero_small(name, body, limit):
    """body with the int16 (board, turn) pairs of magnitude below limit zeroed."""
    if name in WIDE:
        raise SystemExit(f"group {name} has int32 elements; only int16 groups are thinned")
    v = array.array("h", body)
    zeroed = 0
    for i in range(0, len(v), 2):
        if -limit < v[i] < limit and -limit < v[i + 1] < limit and (v[i] or v[i + 1]):
            v[i] = v[i + 1] = 0
            zeroed += 1
    return v.tobytes(), zeroed, len(v) // 2


def kpp_blocks(path):
    block = FE_END * FE_END * 4
    digests = []
    with open(path, "rb") as f:
        for _ in range(SQ_NB):
            b = f.read(block)
            if len(b) != block:
                raise SystemExit(f"{path}: shorter than 81 king blocks")
            digests.append(hashlib.sha1(b).hexdigest())
    return digests


def kpp_diff(a, b):
    """(differing, compared) off-diagonal elements of two KPP tables."""
    row = FE_END * 4
    differ = 0
    with open(a, "rb") as fa, open(b, "rb") as fb:
        for _ in range(SQ_NB):
            for i in range(FE_END):
                x, y = fa.read(row), fb.read(row)
                if len(x) != row or len(y) != row:
                    raise SystemExit("a KPP table is shorter than 81 king blocks")
                if x == y:
                    continue
                u, w = array.array("I", x), array.array("I", y)
                u[i] = w[i]  # the diagonal is not compared
                differ += sum(map(operator.ne, u, w))
    return differ, SQ_NB * FE_END * (FE_END - 1)


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    cmd = argv[1]
    if cmd == "info" and len(argv) == 3:
        total = 12
        for name, count, body in read_groups(argv[2]):
            total += 16 + len(body)
            print(f"{name:4} {count:10d} elements {len(body):11d} bytes")
        print(f"total {total} bytes")
    elif cmd == "strip" and len(argv) >= 5:
        drop = set(argv[4:])
        groups = read_groups(argv[2])
        write_groups(argv[3], [g for g in groups if g[0] not in drop])
        print("kept " + " ".join(g[0] for g in groups if g[0] not in drop))
    elif cmd == "zero-small" and len(argv) == 6:
        name, limit = argv[4], int(argv[5])
        out, found = [], False
        for g, count, body in read_groups(argv[2]):
            if g == name:
                body, zeroed, n = zero_small(g, body, limit)
                found = True
                print(f"{g}: {zeroed} of {n} elements zeroed ({100.0 * zeroed / max(n, 1):.1f}%)")
            out.append((g, count, body))
        if not found:
            raise SystemExit(f"no group {name}")
        write_groups(argv[3], out)
    elif cmd == "kpp-blocks" and len(argv) == 3:
        d = kpp_blocks(argv[2])
        for k in (0, 1, 40, 44, 80):
            print(f"king {k:2d}: {d[k]}")
        print(f"distinct blocks: {len(set(d))} of {SQ_NB}")
    elif cmd == "kpp-diff" and len(argv) == 4:
        differ, n = kpp_diff(argv[2], argv[3])
        print(f"differing off-diagonal KPP elements: {differ} of {n} ({100.0 * differ / n:.2f}%)")
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
