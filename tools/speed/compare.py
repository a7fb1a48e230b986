#!/usr/bin/env python3
"""Speed and memory of the engine against its peers, measured in one run.

nodes/s: the bench positions searched at one thread by our engine, gpsusi and
fairy-stockfish in turn (the order rotates every round), each position for
the same wall time: our engine and fairy-stockfish with "go infinite" and
"stop" after the time, gpsusi (no infinite search) with that time as
byoyomi. Every engine reports nodes and time in its last info line; an
engine's figure per round is the sum of its nodes over the sum of its times,
and the median over the rounds is printed with the ratios.

memory: N engine processes with their default options (and --option) run
at once; after each has answered "isready" the PSS of each (from
/proc/PID/smaps_rollup) is read and summed.

isready: with --baseline, the time from "isready" to "readyok" of the
engine and of the baseline, alternating.
"""
import argparse
import os
import queue
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "train"))
from table_files import TABLES_BYTES  # noqa: E402

# The positions of "bench" (src/diagnostics/bench.cpp).
BENCH_SFEN = [
    "l4S2l/4g1gs1/5p1p1/pr2N1pkp/4Gn3/PP3PPPP/2GPP4/1K7/L3r+s2L w BS2N5Pb 1",
    "6n1l/2+S1k4/2lp4p/1np1B2b1/3PP4/1N1S3rP/1P2+pPP+p1/1p1G5/3KG2r1 b GSN2L4Pgs2p 1",
    "l6nl/5+P1gk/2np1S3/p1p4Pp/3P2Sp1/1PPb2P1P/P5GS1/R8/LN4bKL w RGgsn5p 1",
]

TABLES_MB = TABLES_BYTES / 2**20


class Usi:
    """One USI engine process, its output read by a thread into a queue."""

    def __init__(self, cmd, options, cwd=None):
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1, cwd=cwd)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.send("usi")
        self.wait_for("usiok", 60)
        for name, value in options:
            self.send(f"setoption name {name} value {value}")

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait_for(self, prefix, timeout):
        """Lines up to and including the first one starting with prefix."""
        seen, end = [], time.monotonic() + timeout
        while True:
            line = self.lines.get(timeout=max(0.01, end - time.monotonic()))
            if line is None:
                raise RuntimeError(f"engine ended before '{prefix}'")
            seen.append(line)
            if line.startswith(prefix):
                return seen

    def ready(self, timeout=300):
        self.send("isready")
        self.wait_for("readyok", timeout)

    def quit(self):
        try:
            self.send("quit")
            self.proc.wait(timeout=10)
        except Exception:
            self.proc.kill()
            self.proc.wait()


def last_nodes_time(lines):
    """(nodes, ms) of the last info line that has both."""
    for line in reversed(lines):
        w = line.split()
        if w and w[0] == "info" and "nodes" in w and "time" in w:
            return int(w[w.index("nodes") + 1]), int(w[w.index("time") + 1])
    raise RuntimeError("no info line with nodes and time")


class Peer:
    def __init__(self, name, cmd, options, infinite):
        self.name, self.cmd, self.options, self.infinite = name, cmd, options, infinite
        self.engine = None

    def start(self):
        self.engine = Usi(self.cmd, self.options)
        self.engine.ready()

    def search(self, sfen, seconds):
        e = self.engine
        e.send("usinewgame")
        e.ready()
        e.send("position sfen " + sfen)
        if self.infinite:
            e.send("go infinite")
            time.sleep(seconds)
            e.send("stop")
        else:
            e.send(f"go byoyomi {int(seconds * 1000)}")
        return last_nodes_time(e.wait_for("bestmove", seconds + 60))


def measure_nps(peers, seconds, rounds):
    for p in peers:
        p.start()
    per_round = {p.name: [] for p in peers}
    used_ms = {p.name: [] for p in peers}
    for r in range(rounds):
        order = peers[r % len(peers):] + peers[:r % len(peers)]
        for p in order:
            nodes = ms = 0
            for sfen in BENCH_SFEN:
                n, t = p.search(sfen, seconds)
                nodes, ms = nodes + n, ms + t
            per_round[p.name].append(nodes * 1000 / max(ms, 1))
            used_ms[p.name].append(ms / len(BENCH_SFEN))
        print(f"round {r + 1}: " + ", ".join(f"{p.name} {per_round[p.name][-1]:,.0f}" for p in peers), flush=True)
    for p in peers:
        p.engine.quit()
    return ({k: statistics.median(v) for k, v in per_round.items()},
            {k: statistics.median(v) for k, v in used_ms.items()})


def pss_kb(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    raise RuntimeError("no Pss line")


def measure_pss(engine, n, options):
    procs = [Usi([engine], options) for _ in range(n)]
    try:
        for p in procs:
            p.send("isready")
        for p in procs:
            p.wait_for("readyok", 600)
        return [pss_kb(p.proc.pid) for p in procs]
    finally:
        for p in procs:
            p.quit()


def isready_ms(engine, options):
    e = Usi([engine], options)
    t = time.monotonic()
    e.ready()
    ms = (time.monotonic() - t) * 1000
    e.quit()
    return ms


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--engine", default=os.path.join(here, "..", "..", "build", "engine"))
    ap.add_argument("--gpsusi", default="/usr/games/gpsusi")
    ap.add_argument("--fairy", default="/usr/games/fairy-stockfish")
    ap.add_argument("--seconds", type=float, default=3.0, help="search time per position")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--procs", type=int, default=8, help="engine processes for the memory figure")
    ap.add_argument("--hash", type=int, default=64, help="hash size in MB for every engine")
    ap.add_argument("--baseline", help="another engine binary: isready time and nodes/s against it")
    ap.add_argument("--isready-runs", type=int, default=10)
    ap.add_argument("--option", action="append", default=[], metavar="NAME=VALUE",
                    help="extra setoption for our engine (and the baseline)")
    ap.add_argument("--skip", action="append", default=[], choices=["nps", "pss", "isready"])
    a = ap.parse_args()
    engine = os.path.abspath(a.engine)
    extra = [tuple(o.split("=", 1)) for o in a.option]
    ours = [("Threads", 1), ("Hash", a.hash)] + extra

    if "nps" not in a.skip:
        peers = [Peer("ours", [engine], ours, True)]
        if a.baseline:
            peers.append(Peer("baseline", [os.path.abspath(a.baseline)], ours, True))
        peers.append(Peer("gpsusi", [a.gpsusi], [("Thread", 1)], False))
        peers.append(Peer("fairy-stockfish", [a.fairy], [("Threads", 1), ("USI_Hash", a.hash), ("Hash", a.hash)], True))
        print(f"nodes/s, one thread, {a.seconds:g} s per position, {a.rounds} rounds, medians:")
        nps, used = measure_nps(peers, a.seconds, a.rounds)
        for p in peers:
            print(f"  {p.name:16s} {nps[p.name]:12,.0f} nodes/s  (search time {used[p.name]:.0f} ms per position)")
        for p in peers[1:]:
            print(f"  ours / {p.name:16s} {nps['ours'] / nps[p.name]:6.2f}")

    if "pss" not in a.skip:
        kb = measure_pss(engine, a.procs, extra)
        total = sum(kb) / 1024
        print(f"memory: {a.procs} engine processes (default options) after isready, PSS {total:,.0f} MB in all "
              f"({', '.join(f'{k / 1024:.0f}' for k in kb)} MB)")
        print(f"  above one copy of the tables ({TABLES_MB:.0f} MB): {total - TABLES_MB:,.0f} MB "
              f"= {(total - TABLES_MB) / a.procs:.0f} MB per process")

    if a.baseline and "isready" not in a.skip:
        times = {"ours": [], "baseline": []}
        for _ in range(a.isready_runs):
            times["ours"].append(isready_ms(engine, extra))
            times["baseline"].append(isready_ms(os.path.abspath(a.baseline), extra))
        med = {k: statistics.median(v) for k, v in times.items()}
        print(f"isready, {a.isready_runs} runs alternating, medians: ours {med['ours']:.0f} ms, "
              f"baseline {med['baseline']:.0f} ms, baseline / ours {med['baseline'] / med['ours']:.2f}")
        for k, v in times.items():
            print(f"  {k}: " + " ".join(f"{x:.0f}" for x in v))


if __name__ == "__main__":
    sys.exit(main())
