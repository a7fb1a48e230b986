#!/usr/bin/env python3
"""Sequential probability ratio test: a candidate engine against a base engine.

Each opening of --openings is played twice, the candidate taking black in
the first game of the pair and white in the second, at a fixed time per
move (byoyomi), or with a main time per game and an increment. Games are played and refereed by match.py (our engine's
legal-move list and, when present, fairy-stockfish's). Pairs are scored
pentanomially (0, 1/2, 1, 3/2 or 2 points for the candidate); after every
finished pair the log-likelihood ratio of H1 (Elo = elo1) against H0
(Elo = elo0) and the Elo estimate with its 95% interval are printed. The
test stops when the ratio leaves the bounds set by alpha and beta, or
after --max-games, and ends with "accepted" (H1), "rejected" (H0) or
"undecided".

Both engines get Threads=1, BookFile=no_book and NetworkDelay2=0 (so that a
byoyomi of 1000 means about a second of thought) unless --opt,
--opt-candidate or --opt-base say otherwise.

Example:
  sprt.py --candidate build/engine --base ../base/build/engine --byoyomi 200 \\
          --elo0 0 --elo1 5 --concurrency 2 --max-games 4000
"""

import argparse
import os
import signal
import sys
import threading
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import match  # noqa: E402
import sprt_stats as st  # noqa: E402

DEFAULT_OPTIONS = [("Threads", "1"), ("BookFile", "no_book"), ("NetworkDelay2", "0")]
FAULT_WORDS = ("illegal", "time loss", "crash", "hang", "malformed", "ready")


def merged_options(*groups):
    """Options in order, a later value of a name replacing an earlier one."""
    out = {}
    for group in groups:
        for k, v in group:
            out[k] = v
    return list(out.items())


def threads_of(options):
    return max(1, int(dict(options).get("Threads", "1")))


def usable_cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


class Tally:
    """Counts of one test: pentanomial per pair, trinomial per game."""

    def __init__(self):
        self.penta = [0] * 5
        self.tri = [0] * 3  # loss, draw, win of the candidate
        self.pairs = 0

    def add_pair(self, first, second):
        self.penta[st.pair_index(first, second)] += 1
        for s in (first, second):
            self.tri[int(round(2 * s))] += 1
        self.pairs += 1

    def games(self):
        return 2 * self.pairs


def status_line(t, elo0, elo1, alpha, beta):
    value = st.llr(t.penta, elo0, elo1)
    lower, upper = st.bounds(alpha, beta)
    elo, lo, hi = st.elo_estimate(t.penta)
    line = (f"pairs {t.pairs} games {t.games()}: W-D-L {t.tri[2]}-{t.tri[1]}-{t.tri[0]} "
            f"penta {t.penta} LLR {value:+.2f} [{lower:+.2f}, {upper:+.2f}] "
            f"Elo {elo:+.1f} [{lo:+.1f}, {hi:+.1f}]")
    return value, line


def verdict(value, alpha, beta):
    d = st.decision(value, alpha, beta)
    return {"H1 accepted": "accepted", "H0 accepted": "rejected"}.get(d, "undecided")


def run_sprt(openings, play, elo0, elo1, alpha, beta, max_games, concurrency, out=sys.stdout, stop=None):
    """Plays pairs until the test decides, max_games are played or stop (an
    event) is set.

    play(game_no, candidate_black, opening, abort) returns (candidate score
    0, 0.5 or 1, or None for a game not scored; result record or None).
    Returns (verdict, llr, tally, list of faulty results)."""
    tally = Tally()
    lock = threading.Lock()
    decided = stop if stop is not None else threading.Event()
    pending = {}  # pair number -> {game in pair: score}
    faults = []
    unscored = [0]
    jobs = iter(range(max_games - max_games % 2))
    final = [0.0]

    def next_job():
        with lock:
            if decided.is_set():
                return None
            return next(jobs, None)

    errors = []

    def worker():
        try:
            work()
        except Exception as ex:  # end the test; raised again below
            errors.append(ex)
            decided.set()

    def work():
        while True:
            g = next_job()
            if g is None:
                return
            pair, second = divmod(g, 2)
            opening = openings[pair % len(openings)]
            score, result = play(g + 1, not second, opening, decided)
            with lock:
                if result is not None and any(w in result.get("reason", "") for w in FAULT_WORDS):
                    faults.append(result)
                if decided.is_set():
                    continue
                if score is None:
                    unscored[0] += 1
                    pending.pop(pair, None)
                    pending[pair] = None  # the pair cannot be completed
                    continue
                games = pending.setdefault(pair, {})
                if games is None:
                    continue
                games[second] = score
                if len(games) < 2:
                    continue
                del pending[pair]
                tally.add_pair(games[0], games[1])
                value, line = status_line(tally, elo0, elo1, alpha, beta)
                final[0] = value
                print(line, file=out, flush=True)
                if st.decision(value, alpha, beta):
                    decided.set()

    workers = [threading.Thread(target=worker) for _ in range(concurrency)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    if errors:
        raise errors[0]
    if unscored[0]:
        print(f"games not scored (their pairs dropped): {unscored[0]}", file=out)
    return verdict(final[0], alpha, beta), final[0], tally, faults


def engine_player(args):
    """A play function over match.play_game for run_sprt."""
    cfg = types.SimpleNamespace(
        engine1=args.candidate, engine2=args.base, opt1=args.opt_candidate, opt2=args.opt_base,
        cwd1=os.path.dirname(os.path.abspath(args.candidate)), cwd2=os.path.dirname(os.path.abspath(args.base)),
        referee=args.referee or args.candidate, fairy=args.fairy, byoyomi=args.byoyomi, margin=args.margin,
        max_plies=args.max_plies, time=args.time, inc=args.inc)
    log = open(args.games_log, "a") if args.games_log else None
    log_lock = threading.Lock()

    def play(game_no, candidate_black, opening, abort):
        r = match.play_game(cfg, game_no, candidate_black, opening, abort)
        if r["reason"] == "aborted" or r["reason"].startswith("harness error"):
            score = None
        else:
            score = 1.0 if r["winner"] == "engine1" else 0.5 if r["winner"] is None else 0.0
        if log:
            with log_lock:
                who = "candidate black" if candidate_black else "candidate white"
                log.write(f"game {game_no} {who} score {score} ({r['reason']}, {r['plies']} plies): "
                          f"startpos moves {' '.join(r['moves'])}\n")
                log.flush()
        return score, r

    return play


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--candidate", required=True, help="engine under test")
    ap.add_argument("--base", required=True, help="engine it is compared with")
    ap.add_argument("--openings", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "openings.txt"))
    ap.add_argument("--byoyomi", type=int, default=200, help="ms per move once the main time is spent")
    ap.add_argument("--time", type=int, default=0, help="main time per game and side, ms")
    ap.add_argument("--inc", type=int, default=0, help="ms added after every move (then no byoyomi)")
    ap.add_argument("--margin", type=float, default=1.0, help="seconds a move may take beyond the clock")
    ap.add_argument("--max-plies", type=int, default=256, help="a game this long is a draw")
    ap.add_argument("--elo0", type=float, default=0.0)
    ap.add_argument("--elo1", type=float, default=5.0)
    ap.add_argument("--alpha", type=float, default=0.05)
    ap.add_argument("--beta", type=float, default=0.05)
    ap.add_argument("--max-games", type=int, default=20000, help="undecided after this many games")
    ap.add_argument("--concurrency", type=int, default=1, help="games at once (cores: games x threads per engine)")
    ap.add_argument("--opt", action="append", help="NAME=VALUE option for both engines")
    ap.add_argument("--opt-candidate", action="append", help="NAME=VALUE option for the candidate")
    ap.add_argument("--opt-base", action="append", help="NAME=VALUE option for the base")
    ap.add_argument("--referee", help="engine whose 'moves' command lists legal moves (default the candidate)")
    ap.add_argument("--fairy", default="/usr/games/fairy-stockfish" if os.path.exists("/usr/games/fairy-stockfish") else "",
                    help="fairy-stockfish binary as independent legality referee ('' to disable)")
    ap.add_argument("--games-log", help="file to append every game's moves and result to")
    args = ap.parse_args(argv)

    if args.inc:
        args.byoyomi = 0
    common = match.parse_opts(args.opt)
    args.opt_candidate = merged_options(DEFAULT_OPTIONS, common, match.parse_opts(args.opt_candidate))
    args.opt_base = merged_options(DEFAULT_OPTIONS, common, match.parse_opts(args.opt_base))
    if not (args.elo1 > args.elo0 and 0 < args.alpha < 1 and 0 < args.beta < 1):
        ap.error("need elo1 > elo0 and alpha, beta in (0, 1)")
    cores = usable_cores()
    per_game = max(threads_of(args.opt_candidate), threads_of(args.opt_base))
    if args.concurrency < 1 or args.concurrency * per_game > cores:
        ap.error(f"--concurrency {args.concurrency} with {per_game} thread(s) per engine needs more than "
                 f"the {cores} usable cores")
    openings = match.load_openings(args.openings)
    if not openings:
        ap.error(f"no opening lines in {args.openings}")

    lower, upper = st.bounds(args.alpha, args.beta)
    print(f"SPRT elo0 {args.elo0:g} elo1 {args.elo1:g} alpha {args.alpha:g} beta {args.beta:g} "
          f"(LLR bounds {lower:+.2f}, {upper:+.2f}), pentanomial statistics on game pairs")
    print(f"candidate {args.candidate} {dict(args.opt_candidate)}")
    print(f"base      {args.base} {dict(args.opt_base)}")
    print(f"{match.time_control(args)}, {len(openings)} openings from {args.openings}, "
          f"at most {args.max_games} games, {args.concurrency} at once", flush=True)

    # An interrupt ends the games being played and prints the summary so far.
    stop = threading.Event()
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: stop.set())
    result, value, tally, faults = run_sprt(openings, engine_player(args), args.elo0, args.elo1, args.alpha,
                                            args.beta, args.max_games, args.concurrency, stop=stop)
    elo, lo, hi = st.elo_estimate(tally.penta)
    print("=" * 60)
    print(f"games {tally.games()} (pairs {tally.pairs}): candidate W-D-L {tally.tri[2]}-{tally.tri[1]}-{tally.tri[0]}, "
          f"pentanomial {tally.penta}")
    print(f"Elo {elo:+.1f} [{lo:+.1f}, {hi:+.1f}] (95%), LLR {value:+.2f} [{lower:+.2f}, {upper:+.2f}]")
    print(f"faults (illegal move, time loss, crash, hang): {len(faults)}")
    for r in faults:
        print(f"  game {r['game']}: {r['reason']} after {' '.join(r['moves'])}")
    print(f"SPRT result: {result}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
