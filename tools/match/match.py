#!/usr/bin/env python3
"""Plays engine-vs-engine games over USI and prints the results.

Every move is checked against the legal-move list of a referee (our engine's
"moves" command, which needs no evaluation) and, when available, against an
independent one (fairy-stockfish's "go perft 1"); their disagreements are
reported. A game ends on resignation, a
declared win, no legal move (mate), fourfold repetition (draw), the ply
limit (draw), an illegal move, a time loss or a crash. Malformed "info"
lines are counted per engine.

The games start from the opening lines of --openings (one line each,
"startpos moves ..." or bare moves; '#' starts a comment), or from a few
built-in lines; each opening is played twice with the colours swapped.
The module is also imported by sprt.py (play_game, load_openings).

Examples:
  match.py --engine1 build/engine --engine2 build/engine --games 100 --byoyomi 200
  match.py --engine1 build/engine --engine2 old/engine --openings tools/match/openings.txt --games 200
  match.py --engine1 build/engine --engine2 old/engine --time 60000 --inc 1000 --opt1 MinimumThinkingTime=1000
  match.py --engine1 build/engine --engine2 /usr/games/gpsusi --games 40 --byoyomi 1000 \
           --opt2 Thread=1 --concurrency 2
  match.py --engine1 build/engine --engine2 /usr/games/gpsusi --games 20 --time 120000 --byoyomi 0 \
           --margin 0.1 --opt2 Thread=2

With --time each side has a main time (ms) that its moves use up, then the
byoyomi per move (none for sudden death); a move that overruns what its clock
holds by more than --margin seconds loses on time. Each game's line shows the
main time left to both sides at its end.
"""

import argparse
import os
import queue
import re
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

MOVE_RE = r"(?:[1-9][a-i][1-9][a-i]\+?|[PLNSGBR]\*[1-9][a-i])"
BESTMOVE_RE = re.compile(r"^bestmove (" + MOVE_RE + r"|resign|win)(?: ponder (\S+))?$")
INT_RE = re.compile(r"^-?\d+$")
PV_MOVE_RE = re.compile(r"^(?:" + MOVE_RE + r"|resign|win|rep_draw|rep_sup|rep_inf|none)$")

# A few opening lines so the games differ (both colours are swapped per pair).
OPENINGS = [
    "", "7g7f", "2g2f", "7g7f 3c3d", "7g7f 8c8d", "2g2f 8c8d", "2g2f 3c3d", "7g7f 3c3d 2g2f",
    "7g7f 3c3d 8h2b+ 3a2b", "5g5f", "6g6f", "7g7f 4c4d", "2g2f 3c3d 7g7f 4c4d", "1g1f", "9g9f",
    "7g7f 8c8d 7i6h", "2g2f 8c8d 2f2e 8d8e", "7g7f 3c3d 6g6f", "7g7f 5c5d", "3g3f",
]


def load_openings(path):
    """The opening lines of a file as move strings ("" for the start position)."""
    out = []
    with open(path) as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            tok = line.split()
            if tok[0] == "startpos":
                tok = tok[2:] if len(tok) > 1 and tok[1] == "moves" else tok[1:]
            if not all(re.fullmatch(MOVE_RE, m) for m in tok):
                raise ValueError(f"{path}: not an opening line: {raw.strip()}")
            out.append(" ".join(tok))
    return out


def valid_info(line):
    tok = line.split()
    if not tok or tok[0] != "info":
        return False
    i = 1
    if len(tok) == 1:
        return False
    while i < len(tok):
        t = tok[i]
        if t == "string":
            return True
        if t in ("depth", "seldepth", "nodes", "nps", "time", "hashfull", "multipv", "currmovenumber"):
            if i + 1 >= len(tok) or not INT_RE.match(tok[i + 1]):
                return False
            i += 2
        elif t == "score":
            if i + 2 >= len(tok) or tok[i + 1] not in ("cp", "mate"):
                return False
            if not (INT_RE.match(tok[i + 2]) or tok[i + 2] in ("+", "-")):
                return False
            i += 3
            if i < len(tok) and tok[i] in ("lowerbound", "upperbound"):
                i += 1
        elif t == "currmove":
            i += 2
        elif t == "pv":
            return all(PV_MOVE_RE.match(m) for m in tok[i + 1:])
        else:
            return False
    return True


class Usi:
    """One USI process with a reader thread."""

    def __init__(self, path, options, name, cwd=None):
        self.name = name
        if os.sep in path:  # a relative path would be taken from cwd
            path = os.path.abspath(path)
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1, cwd=cwd)
        self.lines = queue.Queue()
        self.bad_info = 0
        self.bad_info_examples = []
        threading.Thread(target=self._read, daemon=True).start()
        self.send("usi")
        self.expect(lambda l: l == "usiok", 30)
        for k, v in options:
            self.send(f"setoption name {k} value {v}")

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\r\n"))
        self.lines.put(None)

    def send(self, cmd):
        try:
            self.proc.stdin.write(cmd + "\n")
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError):
            pass

    def expect(self, pred, timeout):
        """Next line satisfying pred, or None on timeout / end of output."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                return None
            if line is None:
                self.lines.put(None)
                return None
            if line.startswith("info") and not valid_info(line):
                self.bad_info += 1
                if len(self.bad_info_examples) < 3:
                    self.bad_info_examples.append(line)
            if pred(line):
                return line

    def ready(self, timeout=120):
        self.send("isready")
        return self.expect(lambda l: l == "readyok", timeout) is not None

    def alive(self):
        return self.proc.poll() is None

    def close(self):
        self.send("quit")
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class Referee:
    """Legal moves and position keys from our engine (no evaluation needed)."""

    def __init__(self, path):
        self.usi = Usi(path, [], "referee")

    def query(self, moves):
        self.usi.send("position startpos moves " + " ".join(moves))
        self.usi.send("moves")
        legal = self.usi.expect(lambda l: not l.startswith("info"), 30)
        self.usi.send("key")
        key = self.usi.expect(lambda l: re.match(r"^[0-9a-f]+$", l) is not None, 30)
        return set((legal or "").split()), key

    def close(self):
        self.usi.close()


class FairyReferee:
    """Independent legal-move list: fairy-stockfish's "go perft 1" in USI mode.

    It wrongly lists pawn drops that give mate; those disagreements are
    reported apart."""

    def __init__(self, path):
        self.usi = Usi(path, [], "fairy")

    def legal(self, moves):
        self.usi.send("position startpos moves " + " ".join(moves))
        self.usi.send("go perft 1")
        out = set()
        while True:
            line = self.usi.expect(lambda l: True, 30)
            if line is None or line.startswith("Nodes searched"):
                return out
            m = re.match(r"^(\S+): \d+$", line)
            if m:
                out.add(m.group(1))

    def close(self):
        self.usi.close()


class Clock:
    """One side's clock in ms: the main time is spent first, then each move
    may take the byoyomi; the increment is added after every move."""

    def __init__(self, main, inc, byoyomi):
        self.left, self.inc, self.byoyomi = main, inc, byoyomi

    def allowance(self):
        return self.left + self.byoyomi

    def spend(self, used):
        self.left = max(self.left - used, 0) + self.inc


def go_command(clocks, side):
    """The go command for the side to move, both clocks as they stand."""
    b, w = clocks
    extra = f"binc {b.inc} winc {w.inc}" if clocks[side].inc else f"byoyomi {clocks[side].byoyomi}"
    return f"go btime {int(b.left)} wtime {int(w.left)} {extra}"


def play_game(args, game_no, black_is_1, opening, abort=None):
    """One game; abort (a threading.Event) ends it early as "aborted"."""
    e1 = Usi(args.engine1, args.opt1, "engine1", cwd=args.cwd1)
    e2 = Usi(args.engine2, args.opt2, "engine2", cwd=getattr(args, "cwd2", None))
    ref = Referee(args.referee)
    fairy = FairyReferee(args.fairy) if args.fairy else None
    players = [e1, e2] if black_is_1 else [e2, e1]  # index by side to move
    result = {"game": game_no, "black": players[0].name, "white": players[1].name,
              "winner": None, "reason": "", "plies": 0, "moves": [], "disagreements": [], "pawn_drop_mates": 0,
              "clock": {}}
    try:
        for p in players:
            if not p.ready():
                result.update(winner=other_name(players, p), reason=f"{p.name} not ready")
                return finish(result, e1, e2, ref)
            p.send("usinewgame")
        moves = opening.split()
        seen = {}
        main_time, inc = getattr(args, "time", 0), getattr(args, "inc", 0)
        margin2 = getattr(args, "margin2", None)
        clocks = [Clock(main_time, inc, args.byoyomi), Clock(main_time, inc, args.byoyomi)]
        while True:
            if abort is not None and abort.is_set():
                result.update(reason="aborted")
                break
            side = len(moves) % 2
            mover, waiter = players[side], players[1 - side]
            legal, key = ref.query(moves)
            if fairy:
                other = fairy.legal(moves)
                if other != legal:
                    # Fairy's known fault: pawn drops that mate (no reply after them).
                    extra = sorted(m for m in other - legal
                                   if not (m.startswith("P*") and not fairy.legal(moves + [m])))
                    result["pawn_drop_mates"] += len(other - legal) - len(extra)
                    if legal - other or extra:
                        result["disagreements"].append((list(moves), sorted(legal - other), extra))
            seen[key] = seen.get(key, 0) + 1
            if seen[key] >= 4:
                result.update(reason="repetition")
                break
            if not legal:
                result.update(winner=waiter.name, reason="mate")
                break
            if len(moves) >= args.max_plies:
                result.update(reason="ply limit")
                break
            pos = "position startpos" + (" moves " + " ".join(moves) if moves else "")
            mover.send(pos)
            clock = clocks[side]
            mover.send(go_command(clocks, side))
            t0 = time.monotonic()
            line = mover.expect(lambda l: l.startswith("bestmove"), clock.allowance() / 1000 + max(args.margin, margin2 or 0) + 5)
            dt = time.monotonic() - t0
            if line is None:
                reason = "crash" if not mover.alive() else "no bestmove (hang)"
                result.update(winner=waiter.name, reason=f"{mover.name} {reason}")
                break
            m = BESTMOVE_RE.match(line)
            if not m:
                result.update(winner=waiter.name, reason=f"{mover.name} malformed bestmove: {line}")
                break
            grace = margin2 if mover is e2 and margin2 is not None else args.margin
            if dt > clock.allowance() / 1000 + grace:
                result.update(winner=waiter.name, reason=f"{mover.name} time loss ({dt:.3f} s, "
                              f"clock {int(clock.left)} ms + byoyomi {clock.byoyomi} ms)")
                break
            clock.spend(dt * 1000)
            result["clock"] = {players[0].name: int(clocks[0].left), players[1].name: int(clocks[1].left)}
            mv = m.group(1)
            if mv == "resign":
                result.update(winner=waiter.name, reason="resign")
                break
            if mv == "win":
                # Declarations are taken at the engine's word.
                result.update(winner=mover.name, reason="declaration")
                break
            if mv not in legal:
                result.update(winner=waiter.name, reason=f"{mover.name} illegal move {mv}")
                break
            if fairy and mv not in other:
                result.update(winner=waiter.name, reason=f"{mover.name} illegal move {mv} (independent referee)")
                break
            moves.append(mv)
        result["plies"] = len(moves)
        result["moves"] = moves
    except Exception as ex:  # keep the match going; report the game
        result.update(reason=f"harness error: {ex}")
    if fairy:
        fairy.close()
    return finish(result, e1, e2, ref)


def other_name(players, p):
    return players[1].name if p is players[0] else players[0].name


def finish(result, e1, e2, ref):
    result["bad_info"] = {e1.name: e1.bad_info, e2.name: e2.bad_info}
    result["bad_info_examples"] = e1.bad_info_examples + e2.bad_info_examples
    for p in (e1, e2):
        p.close()
    ref.close()
    return result


def time_control(args):
    main = f"{args.time} ms main time + " if getattr(args, "time", 0) else ""
    per_move = f"{args.inc} ms increment" if getattr(args, "inc", 0) else f"byoyomi {args.byoyomi} ms"
    return main + per_move


def parse_opts(items):
    out = []
    for it in items or []:
        k, _, v = it.partition("=")
        out.append((k, v))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine1", required=True)
    ap.add_argument("--engine2", required=True)
    ap.add_argument("--referee", help="engine whose 'moves' command lists legal moves (default engine1)")
    ap.add_argument("--fairy", default="/usr/games/fairy-stockfish" if os.path.exists("/usr/games/fairy-stockfish") else "",
                    help="fairy-stockfish binary as independent legality referee ('' to disable)")
    ap.add_argument("--opt1", action="append", help="NAME=VALUE option for engine1")
    ap.add_argument("--opt2", action="append", help="NAME=VALUE option for engine2")
    ap.add_argument("--games", type=int, default=10)
    ap.add_argument("--first", type=int, default=1,
                    help="number of the first game (its opening and colours), to split a match over runs")
    ap.add_argument("--byoyomi", type=int, default=200, help="ms per move once the main time is spent")
    ap.add_argument("--time", type=int, default=0, help="main time per game and side, ms (0: byoyomi only)")
    ap.add_argument("--inc", type=int, default=0, help="ms added after every move (then no byoyomi)")
    ap.add_argument("--margin", type=float, default=1.0, help="seconds a move may take beyond the clock (grace)")
    ap.add_argument("--margin2", type=float, help="grace of engine2 alone, e.g. for an opponent that plans to "
                    "the last millisecond of its byoyomi (default --margin)")
    ap.add_argument("--max-plies", type=int, default=256)
    ap.add_argument("--concurrency", type=int, default=2)
    ap.add_argument("--openings", help="file of opening lines (default: the built-in ones)")
    args = ap.parse_args()
    args.referee = args.referee or args.engine1
    if args.inc:
        args.byoyomi = 0
    args.opt1 = parse_opts(args.opt1)
    args.opt2 = parse_opts(args.opt2)
    args.cwd1 = os.path.dirname(os.path.abspath(args.engine1))

    openings = load_openings(args.openings) if args.openings else OPENINGS
    jobs = []
    for g in range(args.first - 1, args.first - 1 + args.games):
        opening = openings[(g // 2) % len(openings)]
        jobs.append((g + 1, g % 2 == 0, opening))

    score = {"engine1": 0.0, "engine2": 0.0}
    tally = {}
    bad_info = {"engine1": 0, "engine2": 0}
    faults = []
    disagreements = []
    pawn_drop_mates = 0
    with ThreadPoolExecutor(max_workers=args.concurrency) as ex:
        futures = [ex.submit(play_game, args, *j) for j in jobs]
        for f in futures:
            r = f.result()
            w = r["winner"]
            if w:
                score[w] += 1
            else:
                score["engine1"] += 0.5
                score["engine2"] += 0.5
            key = ("draw" if not w else w + " wins") + " by " + re.sub(r"\(.*\)|\S+ (?=illegal)", "", r["reason"]).strip()
            tally[key] = tally.get(key, 0) + 1
            disagreements += [(r["game"],) + d for d in r["disagreements"]]
            pawn_drop_mates += r["pawn_drop_mates"]
            for k, v in r["bad_info"].items():
                bad_info[k] += v
            if any(s in r["reason"] for s in ("illegal", "time loss", "crash", "hang", "malformed", "harness", "ready")):
                faults.append(r)
            left = ""
            if args.time and r["clock"]:
                left = ", main time left " + ", ".join(f"{k} {v} ms" for k, v in sorted(r["clock"].items()))
            print(f"game {r['game']:3d}: black {r['black']} white {r['white']}: "
                  f"{(w + ' wins') if w else 'draw'} ({r['reason']}), {r['plies']} plies{left}", flush=True)
            for exm in r["bad_info_examples"]:
                print(f"    malformed info: {exm}")

    n = len(jobs)
    print("=" * 60)
    grace2 = f", engine2 {args.margin2 * 1000:.0f} ms" if args.margin2 is not None else ""
    print(f"games {n}, {time_control(args)}, grace {args.margin * 1000:.0f} ms{grace2}")
    print(f"engine1 {args.engine1}: {score['engine1']:.1f}")
    print(f"engine2 {args.engine2}: {score['engine2']:.1f}")
    for k in sorted(tally):
        print(f"  {k}: {tally[k]}")
    print(f"malformed info lines: engine1 {bad_info['engine1']}, engine2 {bad_info['engine2']}")
    print(f"referee disagreements: {len(disagreements)} "
          f"(besides {pawn_drop_mates} mating pawn drops the independent referee wrongly allows)")
    for g, mv, ours, theirs in disagreements[:10]:
        print(f"  game {g} after '{' '.join(mv)}': only ours {ours}, only fairy {theirs}")
    print(f"faults (illegal move, time loss, crash, hang): {len(faults)}")
    for r in faults:
        print(f"  game {r['game']}: {r['reason']} after {' '.join(r['moves'])}")
    return 0 if not faults and not disagreements else 1


if __name__ == "__main__":
    sys.exit(main())
