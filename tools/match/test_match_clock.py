#!/usr/bin/env python3
"""Tests of match.py's clocks: the go commands sent and the time losses
called, with byoyomi, main time alone and main time with an increment.
The games use slow_engine.py, which thinks for a set time."""

import os
import sys
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import match  # noqa: E402


class ClockArithmetic(unittest.TestCase):
    def test_spend(self):
        # (main, inc, byoyomi, moves' times) -> time left, allowance before each move
        for main, inc, byo, used, left, allowances in [
            (0, 0, 500, [400, 450], 0, [500, 500]),
            (1000, 0, 0, [300, 300, 300], 100, [1000, 700, 400]),
            (1000, 300, 0, [250, 250], 1100, [1000, 1050]),
            (1000, 0, 500, [800, 700, 500], 0, [1500, 700, 500]),
        ]:
            c = match.Clock(main, inc, byo)
            seen = []
            for u in used:
                seen.append(c.allowance())
                c.spend(u)
            self.assertEqual((c.left, seen), (left, allowances), (main, inc, byo, used))

    def test_go_command(self):
        byo = [match.Clock(0, 0, 1000), match.Clock(0, 0, 1000)]
        self.assertEqual(match.go_command(byo, 0), "go btime 0 wtime 0 byoyomi 1000")
        inc = [match.Clock(60000, 1000, 0), match.Clock(59000.7, 1000, 0)]
        self.assertEqual(match.go_command(inc, 1), "go btime 60000 wtime 59000 binc 1000 winc 1000")


@unittest.skipUnless(os.environ.get("ENGINE") and os.environ.get("ENGINE_EVAL_ZERO"), "ENGINE not set")
class Games(unittest.TestCase):
    def play(self, delays, byoyomi=0, main_time=0, inc=0, margin=0.1, max_plies=12):
        logs = []
        for _ in range(2):
            fd, name = tempfile.mkstemp(suffix=".log")
            os.close(fd)
            logs.append(name)
        opts = [[("EvalDir", os.environ["ENGINE_EVAL_ZERO"]), ("BookFile", "no_book"), ("Threads", "1"),
                 ("Delay", str(d)), ("GoLog", log)] for d, log in zip(delays, logs)]
        fairy = "/usr/games/fairy-stockfish" if os.path.exists("/usr/games/fairy-stockfish") else ""
        slow = os.path.join(HERE, "slow_engine.py")
        args = types.SimpleNamespace(engine1=slow, engine2=slow, opt1=opts[0], opt2=opts[1], cwd1=None, cwd2=None,
                                     referee=os.environ["ENGINE"], fairy=fairy, byoyomi=byoyomi, time=main_time,
                                     inc=inc, margin=margin, max_plies=max_plies)
        try:
            r = match.play_game(args, 1, True, "")
            gos = []
            for log in logs:
                with open(log) as f:
                    gos.append([line.split() for line in f])
        finally:
            for log in logs:
                os.unlink(log)
        return r, gos

    def test_byoyomi(self):
        r, gos = self.play([100, 100], byoyomi=300)
        self.assertEqual((r["reason"], r["winner"], r["plies"]), ("ply limit", None, 12))
        self.assertEqual([" ".join(g) for g in gos[0]], ["go btime 0 wtime 0 byoyomi 300"] * 6)
        r, _ = self.play([100, 900], byoyomi=200, margin=0.3)
        self.assertEqual((r["winner"], r["plies"]), ("engine1", 1))
        self.assertTrue(r["reason"].startswith("engine2 time loss"), r["reason"])

    def test_main_time_runs_out(self):
        # 300 ms a move from 1000 ms: black's fourth move finds 100 ms left.
        r, gos = self.play([300, 300], main_time=1000)
        self.assertEqual((r["winner"], r["plies"]), ("engine2", 6))
        self.assertTrue(r["reason"].startswith("engine1 time loss"), r["reason"])
        self.assertEqual(gos[0][0], "go btime 1000 wtime 1000 byoyomi 0".split())
        btimes = [int(g[2]) for g in gos[0]]
        self.assertEqual(len(btimes), 4)
        for before, after in zip(btimes, btimes[1:]):
            self.assertTrue(300 <= before - after <= 500, btimes)
        wtimes = [int(g[4]) for g in gos[1]]
        self.assertEqual(wtimes[0], 1000)  # white's clock untouched before its first move
        self.assertLess(wtimes[-1], wtimes[0])

    def test_increment_keeps_the_clock(self):
        r, gos = self.play([150, 150], main_time=1000, inc=300, max_plies=10)
        self.assertEqual((r["reason"], r["winner"], r["plies"]), ("ply limit", None, 10))
        # White's first go: black has spent about 150 ms and got 300 back.
        first = gos[1][0]
        self.assertEqual(first[:2] + first[3:], "go btime wtime 1000 binc 300 winc 300".split())
        self.assertTrue(1000 < int(first[2]) <= 1150, first)
        btimes = [int(g[2]) for g in gos[0]]
        self.assertEqual(btimes[0], 1000)
        self.assertTrue(all(after > before for before, after in zip(btimes, btimes[1:])), btimes)


if __name__ == "__main__":
    unittest.main()
