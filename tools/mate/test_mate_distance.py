#!/usr/bin/env python3
"""fairy-stockfish's mate distance in plies, as mate_distance.py reads it:
one and three plies, none for a lone gold. Skipped (77) without it."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mate_distance  # noqa: E402

CASES = [
    ("3lkl3/9/4P4/9/9/9/9/9/4K4 b RG 1", 1),
    ("4kl3/5g3/4P4/3N5/9/9/9/9/K8 b G 1", 3),
    ("4k4/9/9/9/9/9/9/9/4K4 b G 1", None),
]


def main():
    if not os.path.exists(mate_distance.FAIRY):
        print("fairy-stockfish missing")
        return 77
    got = mate_distance.distances([s for s, _ in CASES], 300)
    bad = [(s, want, have) for (s, want), have in zip(CASES, got) if want != have]
    for s, want, have in bad:
        print(f"{s}: want {want}, got {have}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
