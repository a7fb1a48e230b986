#!/usr/bin/env python3
"""The mate distance (plies, attacker's shortest mate against the best defence)
that fairy-stockfish's search reports for each mate of a position file, as an
independent measure of the length of a mating line. Its search takes quiet
moves too and may miss the shortest mate in the time given: its distance is
an upper bound of the shortest mate, not of the check-only one.

With --details (the output of compare_mate.py --details) it counts per engine
the lines shorter than, as long as, and longer than the distance.

Example:
  tools/mate/mate_distance.py --ms 15000 --details /tmp/compare.txt
"""

import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FAIRY = "/usr/games/fairy-stockfish"


def distances(sfens, ms, fairy=FAIRY):
    """The reported mate distance in plies for each SFEN, None where it finds none."""
    p = subprocess.Popen([fairy], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(line):
        p.stdin.write(line + "\n")
        p.stdin.flush()

    def read_until(prefix):
        for line in p.stdout:
            yield line
            if line.startswith(prefix):
                return

    send("usi")
    send("setoption name UCI_Variant value shogi")
    send("isready")
    list(read_until("readyok"))
    out = []
    for sfen in sfens:
        send("usinewgame")
        send("position sfen " + sfen)
        send(f"go movetime {ms}")
        score = None
        for line in read_until("bestmove"):
            m = re.search(r"score (mate (-?\d+)|cp)", line)
            if m:
                score = int(m.group(2)) if m.group(2) and int(m.group(2)) > 0 else None
        out.append(score)
    send("quit")
    p.wait(timeout=10)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--positions", default=os.path.join(HERE, "positions.txt"))
    ap.add_argument("--ms", type=int, default=3000)
    ap.add_argument("--details", help="compare_mate.py --details output to count line lengths of")
    a = ap.parse_args()
    if not os.path.exists(FAIRY):
        print(f"{FAIRY} missing")
        return 77
    sfens = [line.split(" ", 2)[2].strip() for line in open(a.positions) if line.startswith("mate ")]
    dist = dict(zip(sfens, distances(sfens, a.ms)))
    for sfen in sfens:
        print(dist[sfen] if dist[sfen] is not None else "none", sfen)
    if a.details:
        counts = {}
        for line in open(a.details):
            f = line.split(" ", 6)
            if len(f) < 7 or f[3] != "mate" or dist.get(f[6].strip()) is None:
                continue
            d = int(f[4]) - dist[f[6].strip()]
            c = counts.setdefault(f[0], {"shorter": 0, "equal": 0, "longer": 0})
            c["shorter" if d < 0 else "equal" if d == 0 else "longer"] += 1
        for name, c in counts.items():
            print(f"{name} against the distance: shorter {c['shorter']}, equal {c['equal']}, longer {c['longer']}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
