#!/usr/bin/env python3
"""The tsshogi referee of claimed mating lines: sound lines pass, every kind
of unsound line is refused. Skipped (77) without node or tsshogi."""

import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MATE3 = "4kl3/5g3/4P4/3N5/9/9/9/9/K8 b G 1"
CASES = [
    (MATE3, "G*5b 4b5b 6d5b+", "ok"),
    (MATE3, "G*5b 4b5b 5c5b+", "ok"),
    (MATE3, "G*5b 4b5b", "bad even length"),
    (MATE3, "G*4a", "bad illegal move 1 G*4a"),
    (MATE3, "9i9h", "bad move 1 9i9h gives no check"),
    (MATE3, "G*5b 4b5b 5c5b", "bad no mate at the end"),
    ("7nk/9/8G/9/9/9/9/9/K8 b P 1", "P*1b", "bad illegal move 1 P*1b"),  # a pawn dropped to mate
    ("3lkl3/9/4P4/9/9/9/9/9/4K4 b RG 1", "R*5b", "ok"),
]


def main():
    if not shutil.which("node") or not os.path.isdir(os.path.join(HERE, "node_modules", "tsshogi")):
        print("node or tsshogi missing (npm install in tools/mate)")
        return 77
    queries = "\n".join(json.dumps({"sfen": s, "moves": m.split()}) for s, m, _ in CASES)
    p = subprocess.run(["node", os.path.join(HERE, "referee.mjs")], input=queries, capture_output=True, text=True,
                       cwd=HERE)
    got = p.stdout.splitlines()
    failed = 0
    for (sfen, moves, want), have in zip(CASES, got + [""] * len(CASES)):
        if have != want:
            print(f"{sfen} : {moves}: want {want!r}, got {have!r}")
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
