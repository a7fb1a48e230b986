#!/usr/bin/env python3
"""The fixed test set and the plot: cumulative Elo from a fixture history,
the test step measuring a set of tables with the engine (the figure the
engine's test_only prints, kept in the round's entry), and the step skipped
with one message when the file is missing or not the recorded one."""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import interpreter  # noqa: E402
import testset  # noqa: E402
import train  # noqa: E402

failures = []


def expect(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL: " + what)


def near(a, b, tol=1e-6):
    return abs(a - b) <= tol


def check_cumulative_elo():
    # Independent figures: Elo of a score s is 400 log10(s / (1 - s)).
    history = [
        {"round": 1, "kept": True, "score": 0.65, "interval": 0.12},  # against the zero tables: the base
        {"round": 2, "kept": False, "score": 0.45, "interval": 0.1},  # dropped: moves nothing
        {"round": 3, "kept": True, "score": 0.6, "interval": 0.1},
        {"round": 4, "kept": True, "score": 0.5925, "interval": 0.0478},
        {"round": 5, "kept": True, "score": 1.0, "interval": 0.0},  # a sweep stays finite
    ]
    c = train.cumulative_elo(history)
    expect([x[0] for x in c] == [1, 3, 4, 5], f"rounds of the cumulative Elo: {c}")
    expect(c[0][1:] == (0.0, 0.0, 0.0), f"round 1 is the base: {c[0]}")
    e3, e4 = 70.4365, 65.0243
    expect(near(c[1][1], e3, 1e-2), f"round 3: {c[1]}")
    expect(near(c[2][1], e3 + e4, 1e-2), f"round 4: {c[2]}")
    # Interval of round 3 alone: 0.5 .. 0.7 = 0 .. 147.19 Elo.
    expect(near(c[1][2], e3, 1e-2) and near(c[1][3], 147.19 - e3, 1e-2), f"round 3 interval: {c[1]}")
    lo4 = ((e3 - 0.0) ** 2 + (e4 - 31.1439) ** 2) ** 0.5
    hi4 = ((147.19 - e3) ** 2 + (100.1772 - e4) ** 2) ** 0.5
    expect(near(c[2][2], lo4, 0.01) and near(c[2][3], hi4, 0.01), f"round 4 interval: {c[2]} want {lo4} {hi4}")
    expect(near(c[3][1] - c[2][1], 798.254, 0.01), f"a sweep counts as 99%: {c[3]}")


def check_plot(tmp):
    if interpreter.missing(["matplotlib"]):
        print("plot not checked: no matplotlib")
        return
    history = [{"round": r, "kept": r != 3, "score": 0.6, "interval": 0.1, "fixed_test_ce": 0.6 - 0.01 * r}
               for r in range(1, 5)]
    history[1].pop("fixed_test_ce")  # a round measured before the set existed
    path = os.path.join(tmp, "p.png")
    train.plot(history, path)
    with open(path, "rb") as f:
        expect(f.read(8) == b"\x89PNG\r\n\x1a\n", "the plot is a PNG")


def make_set(engine, eval_zero, tmp):
    """A small set of records from the engine's own self-play."""
    p = subprocess.run([engine, "setoption", "name", "Threads", "value", "1", ",", "setoption", "name", "EvalDir",
                        "value", eval_zero, ",", "setoption", "name", "BookFile", "value", "no_book", ",", "gensfen",
                        "depth", "1", "loop", "300", "random_ply", "30", "seed", "7", "file", "set.bin", ",", "quit"],
                       cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    path = os.path.join(tmp, "set.bin")
    if p.returncode != 0 or not os.path.exists(path):
        sys.exit("gensfen failed:\n" + p.stdout)
    return path


def check_step(engine, eval_zero, tmp):
    path = make_set(engine, eval_zero, tmp)
    n = os.path.getsize(path) // 52
    rd = os.path.join(tmp, "round")
    os.makedirs(rd)
    want = testset.sha256(path)

    fields = train.fixed_test(engine, eval_zero, rd, path, 2, want)
    expect(set(fields) == {"fixed_test_ce", "fixed_test_rmse", "fixed_test_records"}, f"fields: {fields}")
    expect(0 < fields.get("fixed_test_records", 0) <= n, f"records measured: {fields} of {n}")
    # Material-only tables evaluate the opening at about 0: the
    # cross-entropy is near that of a coin, log 2, for scores near 0.
    expect(0.3 < fields.get("fixed_test_ce", 0) < 1.0, f"cross-entropy of the zero tables: {fields}")
    # The figure is the engine's own, kept in the round folder for a later run.
    logged = open(os.path.join(rd, "fixed_test.log")).read()
    expect(f"test_cross_entropy = {fields.get('fixed_test_ce')} " in logged, "the log holds the figure")
    expect(train.logged_fixed_test(rd) == fields, "a later run reads the same figure back")

    expect("no test set" in testset.check(os.path.join(tmp, "none.bin")), "check: a missing set")
    expect(testset.parse_measure(logged.replace("test_only finished", "")) is None, "an unfinished run: no figure")
    expect(testset.parse_measure(logged + logged) is None, "two figures are not one")

    # A record changed: not the recorded set, so no figure.
    bad = os.path.join(tmp, "bad.bin")
    shutil.copy(path, bad)
    with open(bad, "r+b") as f:
        f.seek(32)
        f.write(struct.pack("<h", 1234))
    for p, why in ((bad, "not the recorded"), (os.path.join(tmp, "none.bin"), "no file")):
        r = subprocess.run([sys.executable, "-c", "import sys; sys.path.insert(0, sys.argv[1]); import train; "
                            "print(train.fixed_test(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], 1, sys.argv[6]))",
                            HERE, engine, eval_zero, rd, p, want], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True)
        expect(r.returncode == 0 and why in r.stdout and r.stdout.strip().endswith("{}"),
               f"{why}: skipped with a message: {r.stdout}")

    # The command line: the test step alone on the next round's tables.
    work = os.path.join(tmp, "work")
    history = json.load(open(train.HISTORY))
    nxt = os.path.join(work, f"round{(history[-1]['round'] + 1) if history else 1}", "evalsave", "0")
    os.makedirs(nxt)
    try:
        train.fixed_test(engine, nxt, rd, path, 1, want)
        expect(False, "the test step measured a folder without tables")
    except SystemExit as e:
        expect("no learnt tables" in str(e), f"test step without tables: {e}")
    r = subprocess.run([sys.executable, os.path.join(HERE, "train.py"), "--engine", engine, "--work", work, "--steps",
                        "test", "--testset", os.path.join(tmp, "none.bin"), "--threads", "1"],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    expect(r.returncode == 0 and "fixed test set: no file" in r.stdout, f"test step, no set: {r.stdout}")


def main():
    check_cumulative_elo()
    engine, eval_zero = os.environ.get("ENGINE"), os.environ.get("ENGINE_EVAL_ZERO")
    with tempfile.TemporaryDirectory() as tmp:
        check_plot(tmp)
        if engine and eval_zero and os.path.exists(os.path.join(eval_zero, "KPP_synthesized.bin")):
            check_step(engine, eval_zero, tmp)
        else:
            print("engine step not checked: ENGINE and ENGINE_EVAL_ZERO not set")
    if failures:
        sys.exit(f"{len(failures)} failed")
    print("ok")


if __name__ == "__main__":
    main()
