#!/usr/bin/env python3
"""Runs "go mate" on every position of a position file with two engines,
checks every claimed mating line with the tsshogi referee (referee.mjs) and
prints, per kind of position, the solved / nomate / timeout counts and the
median times. Any unsound line or a "nomate" against a referee-checked mate
of the other engine is reported and makes the exit code 1.

Example (from the repository root, after `npm install` in tools/mate):
  tools/mate/compare_mate.py --engine build/engine --eval-dir build/eval_zero --ms 3000
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from usi_engine import UsiEngine

HERE = os.path.dirname(os.path.abspath(__file__))


def load_positions(path):
    rows = []
    for line in open(path):
        if line.startswith("#") or not line.strip():
            continue
        kind, plies, sfen = line.split(" ", 2)
        rows.append((kind, int(plies), sfen.strip()))
    return rows


def run_all(cmd, options, rows, ms, cwd=None):
    e = UsiEngine(cmd, options, cwd=cwd)
    out = [e.mate(sfen, ms) for _, _, sfen in rows]
    e.close()
    return out


def referee(checks):
    if not checks:
        return []
    p = subprocess.run(["node", os.path.join(HERE, "referee.mjs")], input="\n".join(json.dumps(c) for c in checks),
                       capture_output=True, text=True, cwd=HERE)
    return p.stdout.split("\n")[:len(checks)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--engine", default="build/engine")
    ap.add_argument("--eval-dir", default="build/eval_zero")
    ap.add_argument("--hash", type=int, default=256)
    ap.add_argument("--positions", default=os.path.join(HERE, "positions.txt"))
    ap.add_argument("--ms", type=int, default=3000)
    ap.add_argument("--details", action="store_true")
    a = ap.parse_args()
    rows = load_positions(a.positions)
    ours_cmd = [os.path.abspath(a.engine)]
    ours_opt = {"EvalDir": os.path.abspath(a.eval_dir), "Hash": a.hash, "Threads": 1}
    with ThreadPoolExecutor(2) as ex:
        f_ours = ex.submit(run_all, ours_cmd, ours_opt, rows, a.ms)
        f_gps = ex.submit(run_all, ["/usr/games/gpsusi"], {"Thread": 1}, rows, a.ms)
        results = {"engine": f_ours.result(), "gpsusi": f_gps.result()}

    checks, where = [], []
    for name, res in results.items():
        for i, (ans, _) in enumerate(res):
            if ans and ans[0] not in ("nomate", "timeout", "notimplemented"):
                checks.append({"sfen": rows[i][2], "moves": ans})
                where.append((name, i))
    verdicts = dict(zip(where, referee(checks)))

    failures = 0
    table = {}
    for name, res in results.items():
        for i, (ans, secs) in enumerate(res):
            kind = rows[i][0]
            if ans and ans[0] in ("nomate", "timeout", "notimplemented"):
                outcome = ans[0]
            else:
                v = verdicts.get((name, i), "bad no verdict")
                outcome = "mate" if v == "ok" else "unsound"
                if v != "ok":
                    failures += 1
                    print(f"UNSOUND {name}: {rows[i][2]} : {' '.join(ans)} : {v}")
            other = results["gpsusi" if name == "engine" else "engine"][i][0]
            if outcome == "nomate" and verdicts.get(("gpsusi" if name == "engine" else "engine", i)) == "ok":
                failures += 1
                print(f"WRONG NOMATE {name}: {rows[i][2]} (other: {' '.join(other)})")
            t = table.setdefault((kind, name), {"mate": 0, "nomate": 0, "timeout": 0, "unsound": 0, "times": [],
                                                "plies": []})
            t[outcome if outcome in t else "timeout"] += 1
            t["times"].append(secs)
            if outcome == "mate":
                t["plies"].append(len(ans))
            if a.details:
                print(f"{name} {kind} {rows[i][1]} {outcome} {len(ans) if outcome == 'mate' else 0} {secs:.3f} {rows[i][2]}")

    print(f"go mate {a.ms} ms per position, one thread each; lines checked by tsshogi")
    print("| positions (by gpsusi at 1.5 s) | n | engine | solved | nomate | timeout | unsound | median s | max s |")
    print("|---|---|---|---|---|---|---|---|---|")
    for kind in ("mate", "nomate", "hard"):
        for name in ("engine", "gpsusi"):
            t = table.get((kind, name))
            if not t:
                continue
            n = len(t["times"])
            print(f"| {kind} | {n} | {name} | {t['mate']} | {t['nomate']} | {t['timeout']} | {t['unsound']} | "
                  f"{statistics.median(t['times']):.3f} | {max(t['times']):.3f} |")
    # Line lengths where both engines give a sound mate: the defender's longest
    # resistance against the attacker's shortest mate is one length, so a
    # difference is a line that is no such line on one side or the other.
    counts = {"shorter": 0, "equal": 0, "longer": 0}
    for i, ((ours, _), (theirs, _)) in enumerate(zip(results["engine"], results["gpsusi"])):
        if verdicts.get(("engine", i)) == "ok" and verdicts.get(("gpsusi", i)) == "ok":
            d = len(ours) - len(theirs)
            counts["shorter" if d < 0 else "equal" if d == 0 else "longer"] += 1
    print(f"line lengths, engine against gpsusi: shorter {counts['shorter']}, equal {counts['equal']}, "
          f"longer {counts['longer']}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
