#!/usr/bin/env python3
"""Adds short mates to a position file: for some of its mate positions, the
positions one and three plies before the end of gpsusi's mating line (the
attacker to move), classified again by gpsusi's "go mate".

Example:
  add_line_tails.py --positions tools/mate/positions.txt --count 6
"""

import argparse
import os
import random
import subprocess

from usi_engine import UsiEngine

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--positions", default=os.path.join(HERE, "positions.txt"))
    ap.add_argument("--count", type=int, default=6)
    ap.add_argument("--ms", type=int, default=1500)
    ap.add_argument("--seed", type=int, default=3)
    a = ap.parse_args()
    lines = open(a.positions).read().splitlines()
    mates = [l.split(" ", 2) for l in lines if l.startswith("mate ") and int(l.split()[1]) >= 5]
    random.Random(a.seed).shuffle(mates)
    gps = UsiEngine(["/usr/games/gpsusi"], {"Thread": 1})
    queries = []
    for _, _, sfen in mates[:a.count]:
        ans, _ = gps.mate(sfen, a.ms)
        for left in (1, 3):
            queries.append(sfen + "\t" + " ".join(ans[:len(ans) - left]))
    p = subprocess.run(["node", os.path.join(HERE, "play_moves.mjs")], input="\n".join(queries), capture_output=True,
                       text=True, cwd=HERE)
    added = []
    for sfen in p.stdout.splitlines():
        if sfen == "invalid":
            continue
        ans, _ = gps.mate(sfen, a.ms)
        kind = ans[0] if ans[0] in ("nomate", "timeout") else "mate"
        added.append(f"{'hard' if kind == 'timeout' else kind} {len(ans) if kind == 'mate' else 0} {sfen}")
    gps.close()
    header = [l for l in lines if l.startswith("#")]
    rows = [l for l in lines if not l.startswith("#")] + added
    order = {"mate": 0, "nomate": 1, "hard": 2}
    rows.sort(key=lambda r: (order[r.split()[0]], int(r.split()[1]), r.split(" ", 2)[2]))
    with open(a.positions, "w") as f:
        f.write("\n".join(header + rows) + "\n")
    print(f"added {len(added)}")


if __name__ == "__main__":
    main()
