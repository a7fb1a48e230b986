#!/usr/bin/env python3
"""Time to depth and nodes per second of the engine at several thread counts.

Every position is searched to --depth after "isready" (which clears the
hash table) with each thread count; the wall time from "go" to "bestmove"
and the nodes of the last info line are summed over the positions.

Example:
  time_to_depth.py --engine build/engine --threads 1 4 --depth 16 --positions 8
"""

import argparse
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "match"))
import match  # noqa: E402

NODES_RE = re.compile(r"^info depth (\d+) .* nodes (\d+) ")


def search(engine, moves, depth):
    """(seconds, nodes, depth reached) of one search from a cleared table."""
    if not engine.ready():
        sys.exit("engine not ready")
    engine.send("usinewgame")
    engine.send("position startpos" + (" moves " + moves if moves else ""))
    t0 = time.monotonic()
    engine.send(f"go depth {depth}")
    nodes = reached = 0
    while True:
        line = engine.expect(lambda l: l.startswith("info depth") or l.startswith("bestmove"), 600)
        if line is None:
            sys.exit("no bestmove")
        if line.startswith("bestmove"):
            return time.monotonic() - t0, nodes, reached
        m = NODES_RE.match(line)
        if m:
            reached, nodes = int(m.group(1)), int(m.group(2))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", required=True)
    ap.add_argument("--threads", type=int, nargs="+", default=[1, 4])
    ap.add_argument("--depth", type=int, default=16)
    ap.add_argument("--positions", type=int, default=8, help="the first N lines of the opening set, every 10th")
    ap.add_argument("--openings", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "match",
                                                       "openings.txt"))
    ap.add_argument("--hash", type=int, default=256)
    ap.add_argument("--opt", action="append", help="NAME=VALUE option")
    args = ap.parse_args()

    lines = match.load_openings(args.openings)[::10][:args.positions]
    base = None
    print(f"depth {args.depth}, {len(lines)} positions, hash {args.hash} MB")
    for n in args.threads:
        opts = [("Threads", str(n)), ("Hash", str(args.hash)), ("BookFile", "no_book"), ("PvInterval", "0")]
        engine = match.Usi(args.engine, opts + match.parse_opts(args.opt), f"t{n}",
                           cwd=os.path.dirname(os.path.abspath(args.engine)))
        secs = nodes = 0
        for moves in lines:
            s, k, _ = search(engine, moves, args.depth)
            secs += s
            nodes += k
        engine.close()
        if base is None:
            base = (secs, nodes)
        print(f"threads {n:3d}: {secs:8.2f} s {nodes:12d} nodes {nodes / secs:10.0f} nps  "
              f"time-to-depth speed-up {base[0] / secs:5.2f}, nodes x{nodes / base[1]:5.2f}, "
              f"nps x{(nodes / secs) / (base[1] / base[0]):5.2f}", flush=True)


if __name__ == "__main__":
    main()
