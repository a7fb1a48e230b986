#!/usr/bin/env python3
"""Collects real-game positions for the mate-search comparison from self-play
training records: positions scored as clearly won for the side to move. gpsusi's "go mate" at 1.5 s then
sorts them into mate (with its line length), nomate and undecided ("hard").

Example:
  collect_positions.py --records /work/train/selfplay/r8_000*.bin --out tools/mate/positions.txt
"""

import argparse
import random
import struct
import sys
from concurrent.futures import ThreadPoolExecutor

import packed_sfen
from usi_engine import UsiEngine

MIN_SCORE = 1500


def candidates(paths, count, seed):
    """count distinct positions, drawn at random among those scored at least
    MIN_SCORE for the side to move (games are cut off at 3000, so these are
    the decided phases of the games)."""
    rng = random.Random(seed)
    pool = []
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        for off in range(0, len(data) - packed_sfen.RECORD_SIZE + 1, packed_sfen.RECORD_SIZE):
            if struct.unpack_from("<h", data, off + 32)[0] >= MIN_SCORE:
                pool.append(data[off:off + 32])
    rng.shuffle(pool)
    seen, picked = set(), []
    for rec in pool:
        s = packed_sfen.unpack(rec)
        if s not in seen:
            seen.add(s)
            picked.append(s)
        if len(picked) == count:
            break
    return picked


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--records", nargs="+", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--ms", type=int, default=1500)
    ap.add_argument("--workers", type=int, default=3)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    sfens = candidates(a.records, a.count, a.seed)
    print(f"{len(sfens)} candidates", file=sys.stderr)

    def classify(chunk):
        gps = UsiEngine(["/usr/games/gpsusi"], {"Thread": 1})
        out = []
        for s in chunk:
            ans, _ = gps.mate(s, a.ms)
            kind = "mate" if ans[0] not in ("nomate", "timeout", "notimplemented") else ans[0]
            out.append((kind, len(ans) if kind == "mate" else 0, s))
        gps.close()
        return out

    chunks = [sfens[i::a.workers] for i in range(a.workers)]
    with ThreadPoolExecutor(a.workers) as ex:
        rows = [r for part in ex.map(classify, chunks) for r in part]
    rows.sort(key=lambda r: ({"mate": 0, "nomate": 1, "timeout": 2}.get(r[0], 3), r[1], r[2]))
    with open(a.out, "w") as f:
        f.write("# kind gpsusi-plies sfen (kind by gpsusi go mate %d: mate, nomate, timeout = hard)\n" % a.ms)
        for kind, plies, s in rows:
            f.write(f"{'hard' if kind == 'timeout' else kind} {plies} {s}\n")
    counts = {}
    for r in rows:
        counts[r[0]] = counts.get(r[0], 0) + 1
    print(counts, file=sys.stderr)


if __name__ == "__main__":
    main()
