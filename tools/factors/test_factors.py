#!/usr/bin/env python3
"""factors.py on small hand-made files (groups, stripping, thinning, KPP
comparisons with the table dimensions shrunk), and on a factor file the
engine wrote when ENGINE is set."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import factors  # noqa: E402


def group(name, pairs):
    fmt = "<ii" if name in factors.WIDE else "<hh"
    return (name, len(pairs), b"".join(struct.pack(fmt, *p) for p in pairs))


def expect(cond, what):
    if not cond:
        print("FAILED:", what)
        sys.exit(1)


def main():
    d = tempfile.mkdtemp(prefix="factors_test_")
    try:
        return run(d)
    finally:
        shutil.rmtree(d, ignore_errors=True)


def run(d):
    groups = [group("KK", [(100000, -5), (0, 7)]), group("PP", [(1, 2), (-3, 0), (40, -40)]),
              group("RPP", [(1, 0), (0, -1), (2, 2), (-9, 30)])]
    f = os.path.join(d, "f.bin")
    factors.write_groups(f, groups)
    expect(factors.read_groups(f) == groups, "round trip")

    # Stripping keeps the other groups byte for byte.
    out = os.path.join(d, "s.bin")
    expect(factors.main(["", "strip", f, out, "RPP"]) == 0, "strip runs")
    expect(factors.read_groups(out) == groups[:2], "RPP stripped")

    # Thinning: pairs with both halves below the limit become zero.
    cases = [(2, [(0, 0), (0, 0), (2, 2), (-9, 30)]), (3, [(0, 0), (0, 0), (0, 0), (-9, 30)]),
             (31, [(0, 0), (0, 0), (0, 0), (0, 0)]), (1, [(1, 0), (0, -1), (2, 2), (-9, 30)])]
    for limit, want in cases:
        expect(factors.main(["", "zero-small", f, out, "RPP", str(limit)]) == 0, "zero-small runs")
        got = factors.read_groups(out)
        expect(got[:2] == groups[:2] and got[2] == group("RPP", want), f"zero-small {limit}: {got[2]}")

    # Broken files are refused.
    data = open(f, "rb").read()
    for what, bad in [("cut", data[:-1]), ("longer", data + b"x"), ("other magic", b"KPPTFAC9" + data[8:]),
                      ("first version", b"KPPTFAC1" + data[8:])]:
        p = os.path.join(d, "bad.bin")
        open(p, "wb").write(bad)
        try:
            factors.read_groups(p)
            expect(False, what + " accepted")
        except SystemExit:
            pass

    # KPP tables of 3 kings x 4 features: blocks and off-diagonal differences.
    factors.SQ_NB, factors.FE_END = 3, 4
    n = 4 * 4
    a = [i for _ in range(3) for i in range(n)]  # every king the same
    b = list(a)
    b[n + 1] += 1  # king 1, off-diagonal
    b[2 * n + 5] += 1  # king 2, diagonal (1, 1): not compared
    pa, pb = os.path.join(d, "a.kpp"), os.path.join(d, "b.kpp")
    open(pa, "wb").write(struct.pack(f"<{len(a)}I", *a))
    open(pb, "wb").write(struct.pack(f"<{len(b)}I", *b))
    expect(len(set(factors.kpp_blocks(pa))) == 1, "identical blocks")
    expect(len(set(factors.kpp_blocks(pb))) == 3, "three distinct blocks")
    expect(factors.kpp_diff(pa, pb) == (1, 3 * 4 * 3), f"kpp diff {factors.kpp_diff(pa, pb)}")
    factors.SQ_NB, factors.FE_END = 81, 1548

    # A file the engine wrote.
    engine, zero = os.environ.get("ENGINE"), os.environ.get("ENGINE_EVAL_ZERO")
    if not engine or not zero or not os.path.exists(engine):
        print("engine part skipped (ENGINE, ENGINE_EVAL_ZERO)")
        return 0
    os.makedirs(os.path.join(d, "save", "0"))
    cmds = [f"setoption name EvalDir value {zero}", "setoption name Threads value 1",
            "setoption name BookFile value no_book", f"setoption name EvalSaveDir value {d}/save",
            "gensfen depth 1 loop 12000 file g.bin", "learn target qsearch batchsize 1000 rpp_rate 0.1 g.bin", "quit"]
    subprocess.run([engine], input="\n".join(cmds) + "\n", cwd=d, stdout=subprocess.DEVNULL, text=True, timeout=600)
    names = [g[0] for g in factors.read_groups(os.path.join(d, "save", "0", "factors.bin"))]
    expect(names == ["KK", "KKP", "KP", "P", "PP", "RPP"], f"engine's groups {names}")
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
