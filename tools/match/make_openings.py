#!/usr/bin/env python3
"""Makes a set of balanced opening lines from the engine's own quick play.

Each line starts from the initial position; at every ply the engine searches
with several principal variations and one of the moves scoring within
--margin of the best is picked at random. After 8 to 16 plies (drawn per
line) the position is searched once more and kept when its score is within
--max-score. Lines reaching a position already kept are dropped.

Example:
  make_openings.py --engine build/engine --count 300 --seed 1 > tools/match/openings.txt
"""

import argparse
import os
import random
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from match import Referee, Usi  # noqa: E402

INFO_RE = re.compile(r"^info depth (\d+) .*?score (cp|mate) (-?\d+|[+-])(?:.*? multipv (\d+))? .*?pv (\S+)")


def search(engine, moves, depth):
    """[(score, move)] of the deepest line printed per principal variation, best first.

    Info lines within one millisecond of the last are not printed, so the
    final depth can be missing."""
    engine.send("position startpos" + (" moves " + " ".join(moves) if moves else ""))
    engine.send(f"go depth {depth}")
    lines = []
    while True:
        line = engine.expect(lambda l: l.startswith("info depth") or l.startswith("bestmove"), 120)
        if line is None or line.startswith("bestmove"):
            break
        lines.append(line)
    best = {}
    for line in lines:
        m = INFO_RE.match(line)
        if not m:
            continue
        kind, raw = m.group(2), m.group(3)
        if kind == "mate":
            score = 30000 if not raw.startswith("-") else -30000
        else:
            score = int(raw)
        best[int(m.group(4) or 1)] = (score, m.group(5))
    return [best[k] for k in sorted(best)]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", required=True)
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--min-plies", type=int, default=8)
    ap.add_argument("--max-plies", type=int, default=16)
    ap.add_argument("--choice-depth", type=int, default=8, help="depth of the searches that pick the moves")
    ap.add_argument("--multipv", type=int, default=4)
    ap.add_argument("--margin", type=int, default=60, help="cp below the best a picked move may score")
    ap.add_argument("--check-depth", type=int, default=10, help="depth of the final balance search")
    ap.add_argument("--max-score", type=int, default=150)
    args = ap.parse_args()

    rng = random.Random(args.seed)
    cwd = os.path.dirname(os.path.abspath(args.engine))
    common = [("Threads", "1"), ("BookFile", "no_book"), ("PvInterval", "0")]
    chooser = Usi(args.engine, common + [("MultiPV", str(args.multipv))], "chooser", cwd=cwd)
    checker = Usi(args.engine, common + [("MultiPV", "1")], "checker", cwd=cwd)
    ref = Referee(args.engine)
    for e in (chooser, checker):
        if not e.ready():
            sys.exit("engine not ready")
    print(f"# {args.count} opening lines by make_openings.py --count {args.count} --seed {args.seed} "
          f"(plies {args.min_plies}-{args.max_plies}, picks within {args.margin} cp at depth {args.choice_depth} "
          f"multipv {args.multipv}, |score| <= {args.max_score} at depth {args.check_depth})")
    seen = set()
    kept = tried = 0
    while kept < args.count:
        if not (chooser.alive() and checker.alive()):
            sys.exit("engine died")
        tried += 1
        plies = rng.randint(args.min_plies, args.max_plies)
        moves = []
        while len(moves) < plies:
            cands = search(chooser, moves, args.choice_depth)
            if not cands:
                break
            top = cands[0][0]
            moves.append(rng.choice([m for s, m in cands if s >= top - args.margin]))
        if len(moves) < plies:
            continue
        legal, key = ref.query(moves)
        if not legal or key in seen:
            continue
        scored = search(checker, moves, args.check_depth)
        if not scored or abs(scored[0][0]) > args.max_score:
            continue
        seen.add(key)
        kept += 1
        print(f"startpos moves {' '.join(moves)}  # {scored[0][0]:+d}", flush=True)
    print(f"# kept {kept} of {tried} lines", file=sys.stderr)
    for e in (chooser, checker):
        e.close()
    ref.close()


if __name__ == "__main__":
    main()
