#!/usr/bin/env python3
"""Compare our engine's move generation with fairy-stockfish on random positions.

For every position reached by random play (and a few fixed ones) the root
move lists and the perft counts of both engines are compared: depths 2 and 3
always (3 is skipped only for a huge tree), deeper ones up to --depth while
the estimated tree stays within --budget. fairy-stockfish counts pawn drops that mate as legal; where its
numbers are higher the tool descends into the differing moves (divide) down to
depth 1 and checks that every extra move is a pawn drop that gives mate there
(verified with fairy-stockfish itself: after the drop the opponent has no
reply). Any other difference is reported as a failure.

Exit status 0 when everything agrees, 1 on a mismatch, 2 on a setup error.
"""

import argparse
import os
import random
import re
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
START = "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1"

# Fixed positions with pins, checks, big hands and forced/optional promotions.
FIXED = [
    START,
    "R8/2K1S1SSk/4B4/9/9/9/9/9/1L1L1L3 b RBGSNLP3g3n17p 1",
    "l6nl/5+P1gk/2np1S3/p1p4Pp/3P2Sp1/1PPb2P1P/P5GS1/R8/LN4bKL w GR5pnsg 1",
    "8k/9/7P1/9/9/9/9/9/K8 b P 1",          # checking pawn drop, not mate
    "7nk/7p1/8G/9/9/9/9/9/K8 b P 1",        # P*1b would be a pawn-drop mate
    "4k4/9/4P4/9/9/9/9/9/4K4 b 2r2b4g4s4n4l16p 1",
    "4k4/4r4/9/9/4B4/9/9/4R4/4K4 w - 1",   # pins along file and diagonal
    "k8/1P7/9/9/9/9/9/9/8K b L2N 1",
    "lnsgkgsnl/1r5b1/pppp1pppp/9/4p4/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1",
]


class Engine:
    """A USI engine kept running; commands are sent line by line."""

    def __init__(self, argv, name):
        self.name = name
        try:
            self.p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, text=True, bufsize=1)
        except OSError as e:
            print(f"cannot start {name}: {e}", file=sys.stderr)
            sys.exit(2)

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def read_until(self, pred):
        lines = []
        while True:
            line = self.p.stdout.readline()
            if line == "":
                print(f"{self.name} ended unexpectedly", file=sys.stderr)
                sys.exit(2)
            line = line.rstrip("\n")
            lines.append(line)
            if pred(line):
                return lines

    def close(self):
        try:
            self.send("quit")
            self.p.wait(timeout=10)
        except Exception:
            self.p.kill()


def position_cmd(sfen, moves):
    cmd = "position sfen " + sfen
    if moves:
        cmd += " moves " + " ".join(moves)
    return cmd


class Ours(Engine):
    SYNC = "perft_compare_sync"

    def query(self, *cmds):
        """Output lines of the commands, delimited by the answer to an unknown word."""
        for c in cmds:
            self.send(c)
        self.send(self.SYNC)
        lines = self.read_until(lambda l: l.endswith(self.SYNC))
        return lines[:-1]

    def moves(self, sfen, moves=()):
        lines = [l for l in self.query(position_cmd(sfen, moves), "moves") if l.strip()]
        if len(lines) != 1 or lines[0].startswith("info"):
            if lines and lines[0].startswith("info"):
                print(f"engine: {lines[0]} at {position_cmd(sfen, moves)}", file=sys.stderr)
                sys.exit(2)
            return []
        return lines[0].split()

    def sfen(self, sfen, moves=()):
        for l in self.query(position_cmd(sfen, moves), "d"):
            if l.startswith("sfen "):
                return l[len("sfen "):].strip()
        print("engine printed no sfen", file=sys.stderr)
        sys.exit(2)

    def perft(self, sfen, moves, depth):
        for l in self.query(position_cmd(sfen, moves), f"perft {depth}"):
            m = re.match(r"nodes = (\d+)", l)
            if m:
                return int(m.group(1))
        print(f"our perft gave no count at {position_cmd(sfen, moves)} depth {depth}", file=sys.stderr)
        sys.exit(2)

    def divide(self, sfen, moves, depth):
        return {m: (self.perft(sfen, list(moves) + [m], depth - 1) if depth > 1 else 1)
                for m in self.moves(sfen, moves)}


class Fairy(Engine):
    def __init__(self, path):
        super().__init__([path], "fairy-stockfish")
        self.send("usi")
        self.read_until(lambda l: l == "usiok")
        self.send("isready")
        self.read_until(lambda l: l == "readyok")

    def divide(self, sfen, moves, depth):
        """Per root move counts and the total of 'go perft depth'."""
        self.send(position_cmd(sfen, moves))
        self.send(f"go perft {depth}")
        lines = self.read_until(lambda l: l.startswith("Nodes searched:"))
        counts = {}
        for l in lines:
            m = re.match(r"^(\S+): (\d+)$", l)
            if m:
                counts[m.group(1)] = int(m.group(2))
        total = int(lines[-1].split(":")[1])
        return counts, total


def is_mating_pawn_drop(fairy, sfen, moves, mv):
    if not mv.startswith("P*"):
        return False
    counts, total = fairy.divide(sfen, list(moves) + [mv], 1)
    return total == 0 and not counts


class Checker:
    def __init__(self, ours, fairy, verbose):
        self.ours, self.fairy, self.verbose = ours, fairy, verbose
        self.failures = 0
        self.pawn_mates = 0

    def fail(self, sfen, moves, text):
        self.failures += 1
        print(f"MISMATCH {text}\n  at: {position_cmd(sfen, moves)}")

    def compare_root(self, sfen, moves):
        ours = self.ours.moves(sfen, moves)
        counts, _ = self.fairy.divide(sfen, moves, 1)
        a, b = set(ours), set(counts)
        if len(ours) != len(a):
            self.fail(sfen, moves, "duplicate moves in our list")
        for m in sorted(a - b):
            self.fail(sfen, moves, f"we generate {m}, fairy-stockfish does not")
        for m in sorted(b - a):
            if is_mating_pawn_drop(self.fairy, sfen, moves, m):
                self.pawn_mates += 1
            else:
                self.fail(sfen, moves, f"we miss {m}")
        return ours

    def explain(self, sfen, moves, depth):
        """Descend into the moves whose counts differ; only mating pawn drops may explain it."""
        if depth == 1:
            self.compare_root(sfen, moves)
            return
        theirs, _ = self.fairy.divide(sfen, moves, depth)
        ours = self.ours.divide(sfen, moves, depth)
        for m in sorted(set(ours) | set(theirs)):
            if m not in theirs:
                self.fail(sfen, moves, f"we generate {m}, fairy-stockfish does not")
            elif m not in ours:
                if is_mating_pawn_drop(self.fairy, sfen, moves, m):
                    self.pawn_mates += 1
                else:
                    self.fail(sfen, moves, f"we miss {m}")
            elif ours[m] > theirs[m]:
                self.fail(sfen, moves, f"after {m}: ours {ours[m]} > fairy {theirs[m]} at depth {depth - 1}")
            elif ours[m] < theirs[m]:
                self.explain(sfen, list(moves) + [m], depth - 1)

    def compare(self, sfen, max_depth, budget):
        root = self.compare_root(sfen, [])
        b = max(len(root), 1)
        done = []
        for d in range(2, max_depth + 1):
            # depth 3 always (unless the tree is huge), deeper ones within the budget
            if (d == 3 and b ** d > 30 * budget) or (d > 3 and b ** d > budget):
                break
            ours = self.ours.perft(sfen, [], d)
            _, theirs = self.fairy.divide(sfen, [], d)
            done.append((d, ours, theirs))
            if ours > theirs:
                self.fail(sfen, [], f"perft {d}: ours {ours} > fairy {theirs}")
            elif ours < theirs:
                before = self.failures
                self.explain(sfen, [], d)
                if self.failures == before and self.verbose:
                    print(f"  perft {d} differs by {theirs - ours}: mating pawn drops only")
        if self.verbose:
            print(f"{sfen}: {len(root)} moves; " + ", ".join(f"d{d}={o}" for d, o, _ in done))


def random_positions(ours, count, rng, max_plies):
    """Positions reached by random games of random length from the start; long
    random games capture a lot, so hands grow and checks are frequent."""
    out = []
    while len(out) < count:
        moves = []
        target = rng.randint(8, max_plies)
        for _ in range(target):
            legal = ours.moves(START, moves)
            if not legal:
                break
            moves.append(rng.choice(legal))
        if ours.moves(START, moves):
            out.append(ours.sfen(START, moves))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", default=os.path.join(REPO, "build", "engine"), help="our engine binary")
    ap.add_argument("--fairy", default="/usr/games/fairy-stockfish", help="fairy-stockfish binary")
    ap.add_argument("--positions", type=int, default=200, help="random positions to compare")
    ap.add_argument("--depth", type=int, default=4, help="deepest perft depth (3..5)")
    ap.add_argument("--budget", type=float, default=3e6, help="estimated node limit (root moves ** depth) above depth 3")
    ap.add_argument("--max-plies", type=int, default=120, help="longest random game")
    ap.add_argument("--seed", type=int, default=20160101)
    ap.add_argument("--short", action="store_true", help="quick mode: 30 positions, depth 3")
    ap.add_argument("--verbose", "-v", action="store_true")
    args = ap.parse_args()
    if args.short:
        args.positions, args.depth = min(args.positions, 30), 3
    if not os.path.exists(args.fairy):
        print(f"fairy-stockfish not found at {args.fairy}", file=sys.stderr)
        return 2

    ours = Ours([args.engine], "engine")
    fairy = Fairy(args.fairy)
    rng = random.Random(args.seed)
    checker = Checker(ours, fairy, args.verbose)
    t0 = time.time()
    positions = FIXED + random_positions(ours, args.positions, rng, args.max_plies)
    for i, sfen in enumerate(positions):
        checker.compare(sfen, args.depth, args.budget)
        if not args.verbose and i % 10 == 0:
            print(".", end="", flush=True)
    ours.close()
    fairy.close()
    print()
    print(f"{len(positions)} positions, depth <= {args.depth}, {checker.pawn_mates} mating pawn drops "
          f"explained, {checker.failures} mismatches, {time.time() - t0:.1f} s")
    return 1 if checker.failures else 0


if __name__ == "__main__":
    sys.exit(main())
