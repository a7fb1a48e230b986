#!/usr/bin/env python3
"""Tests of the sequential probability ratio test: its statistics against
hand-computed values, simulated runs of equal and stronger candidates, its
command line, and one short real run when ENGINE is set."""

import io
import math
import os
import random
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import match  # noqa: E402
import sprt  # noqa: E402
import sprt_stats as st  # noqa: E402


class Statistics(unittest.TestCase):
    def test_score_elo_and_bounds(self):
        # (elo, score): 400 Elo is odds of 10 to 1; 400 log10(3) is a 3 to 1 score.
        for elo, score in [(0, 0.5), (400, 10 / 11), (-400, 1 / 11), (400 * math.log10(3), 0.75)]:
            self.assertAlmostEqual(st.elo_to_score(elo), score, places=12)
            self.assertAlmostEqual(st.score_to_elo(score), elo, places=9)
        self.assertEqual(st.score_to_elo(1.0), math.inf)
        self.assertEqual(st.score_to_elo(0.0), -math.inf)
        lower, upper = st.bounds(0.05, 0.05)  # -ln 19, ln 19
        self.assertAlmostEqual(upper, 2.9444389791664403, places=12)
        self.assertAlmostEqual(lower, -2.9444389791664403, places=12)
        lower, upper = st.bounds(0.05, 0.10)  # ln(0.1 / 0.95), ln(0.9 / 0.05)
        self.assertAlmostEqual(lower, -2.2512917986064953, places=12)
        self.assertAlmostEqual(upper, 2.8903717578961645, places=12)

    def test_llr_of_two_outcomes_is_the_bernoulli_ratio(self):
        # With only the lowest and highest outcomes seen, the constrained
        # estimate is Bernoulli(s): LLR = W ln(s1/s0) + L ln((1-s1)/(1-s0)).
        # elo1 100: s1 = 1 / (1 + 10^-0.25) = 0.6400649998; 20 ln(1.28013)
        # + 10 ln(0.71987) = 4.93996 - 3.28757 = 1.65239.
        for counts in ([10, 0, 0, 0, 20], [10, 0, 20]):
            self.assertAlmostEqual(st.llr(counts, 0, 100), 1.6523863165, places=8)
        # elo0 -100, elo1 100: s0 = 1 - s1, so LLR = (W - L) ln(s1 / (1 - s1)) = 10 x 0.575646.
        self.assertAlmostEqual(st.llr([10, 0, 0, 0, 20], -100, 100), 5.7564627325, places=8)
        self.assertEqual(st.llr([0, 0, 0, 0, 0], 0, 5), 0.0)

    def test_constrained_estimate_has_the_asked_mean(self):
        rng = random.Random(5)
        for _ in range(50):
            counts = [rng.randint(1, 50) for _ in range(5)]
            scores = st.outcome_scores(5)
            for s in (0.45, 0.5, 0.53):
                q = st.constrained_mle(counts, scores, s)
                self.assertAlmostEqual(sum(q), 1.0, places=9)
                self.assertAlmostEqual(sum(qi * a for qi, a in zip(q, scores)), s, places=9)
                self.assertTrue(all(qi > 0 for qi in q))

    def test_llr_agrees_with_the_normal_approximation_near_equality(self):
        for counts in ([100, 300, 500, 300, 120], [40, 210, 480, 190, 30], [300, 0, 400, 0, 330]):
            exact, approx = st.llr(counts, 0, 5), st.llr_normal(counts, 0, 5)
            self.assertAlmostEqual(exact, approx, delta=0.01 * abs(approx) + 0.005)

    def test_results_all_alike(self):
        # No spread: the estimate keeps working and points the right way.
        self.assertLess(st.llr([0, 0, 30, 0, 0], 0, 5), 0)
        self.assertGreater(st.llr([0, 0, 0, 0, 30], 0, 5), 0)
        self.assertLess(st.llr([30, 0, 0, 0, 0], 0, 5), 0)

    def test_elo_estimate(self):
        # Pair scores 1/2 and 3/4 ten times each: mean 0.625, variance 1/64,
        # half width 1.96 sqrt(1/64 / 20) = 0.054783; Elo -400 log10(0.6) = 88.74.
        elo, lo, hi = st.elo_estimate([0, 0, 10, 10, 0])
        self.assertAlmostEqual(elo, 88.7394998465, places=6)
        self.assertAlmostEqual(lo, st.score_to_elo(0.625 - 0.0547832), places=3)
        self.assertAlmostEqual(hi, st.score_to_elo(0.625 + 0.0547832), places=3)
        elo, lo, hi = st.elo_estimate([5, 0, 0, 0, 5])
        self.assertEqual(elo, 0.0)
        self.assertAlmostEqual(st.elo_to_score(hi) - 0.5, 1.959964 * 0.5 / math.sqrt(10), places=5)

    def test_decision_and_pair_outcomes(self):
        for value, expected in [(3.0, "H1 accepted"), (2.9444389791664403, "H1 accepted"), (2.9, ""),
                                (0.0, ""), (-2.9, ""), (-3.0, "H0 accepted")]:
            self.assertEqual(st.decision(value, 0.05, 0.05), expected, value)
        for first, second, index in [(0, 0, 0), (0, 0.5, 1), (0.5, 0, 1), (1, 0, 2), (0.5, 0.5, 2),
                                     (1, 0.5, 3), (1, 1, 4)]:
            self.assertEqual(st.pair_index(first, second), index)


def simulated_player(elo, draw_rate, seed):
    """Games of a candidate 'elo' stronger than the base, drawn at random."""
    s = st.elo_to_score(elo)
    win = s - draw_rate / 2

    def play(game_no, candidate_black, opening, abort):
        r = random.Random(seed * 100003 + game_no).random()
        score = 1.0 if r < win else 0.5 if r < win + draw_rate else 0.0
        return score, {"reason": "mate"}

    return play


def simulate(elo, runs, elo1=40, max_games=4000):
    verdicts = {"accepted": 0, "rejected": 0, "undecided": 0}
    for seed in range(runs):
        v, _, _, faults = sprt.run_sprt(["7g7f"], simulated_player(elo, 0.3, seed), 0, elo1, 0.05, 0.05, max_games,
                                        2, out=io.StringIO())
        verdicts[v] += 1
    return verdicts


class SimulatedRuns(unittest.TestCase):
    def test_equal_candidate_is_not_accepted(self):
        v = simulate(0, 200)
        # The test's error rate is 5%; 20 of 200 is far beyond chance.
        self.assertLessEqual(v["accepted"], 20, v)
        self.assertGreaterEqual(v["rejected"], 170, v)

    def test_candidate_at_elo1_is_accepted(self):
        v = simulate(40, 100)
        self.assertGreaterEqual(v["accepted"], 85, v)

    def test_cap_leaves_it_undecided(self):
        out = io.StringIO()
        v, value, tally, _ = sprt.run_sprt(["", "7g7f"], simulated_player(0, 0.3, 1), 0, 5, 0.05, 0.05, 21, 3, out=out)
        self.assertEqual(v, "undecided")
        self.assertEqual(tally.games(), 20)  # whole pairs only
        self.assertEqual(sum(tally.penta), 10)
        self.assertEqual(sum(tally.tri), 20)
        self.assertEqual(len(out.getvalue().splitlines()), 10)  # one live line per pair

    def test_unscored_games_drop_their_pair_and_faults_are_kept(self):
        def play(game_no, candidate_black, opening, abort):
            if game_no == 3:
                return None, {"reason": "harness error: boom"}
            if game_no == 6:
                return 1.0, {"reason": "engine2 time loss (2.00 s)", "game": 6, "moves": []}
            return (1.0 if candidate_black else 0.0), {"reason": "mate"}

        out = io.StringIO()
        v, _, tally, faults = sprt.run_sprt([""], play, 0, 5, 0.05, 0.05, 8, 1, out=out)
        self.assertEqual(tally.pairs, 3)
        self.assertEqual(tally.penta, [0, 0, 2, 0, 1])
        self.assertEqual([f["game"] for f in faults], [6])
        self.assertIn("games not scored (their pairs dropped): 1", out.getvalue())


class CommandLine(unittest.TestCase):
    def test_concurrency_is_bounded_by_the_cores(self):
        cores = sprt.usable_cores()
        for extra in ([f"--concurrency", str(cores + 1)],
                      ["--concurrency", "1", "--opt-candidate", f"Threads={cores + 1}"],
                      ["--concurrency", "0"],
                      ["--elo0", "5", "--elo1", "0"]):
            with self.assertRaises(SystemExit) as ctx, open(os.devnull, "w") as null:
                stderr, sys.stderr = sys.stderr, null
                try:
                    sprt.main(["--candidate", "x", "--base", "y"] + extra)
                finally:
                    sys.stderr = stderr
            self.assertEqual(ctx.exception.code, 2, extra)

    def test_opening_lines(self):
        text = ("# a comment\n\nstartpos\nstartpos moves 7g7f 3c3d  # +20\n2g2f 8c8d\n"
                "startpos moves 7g7f 8h2b+ B*5e\n")
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write(text)
        try:
            self.assertEqual(match.load_openings(f.name), ["", "7g7f 3c3d", "2g2f 8c8d", "7g7f 8h2b+ B*5e"])
            with open(f.name, "a") as g:
                g.write("startpos moves 7g7x\n")
            with self.assertRaises(ValueError):
                match.load_openings(f.name)
        finally:
            os.unlink(f.name)

    def test_committed_openings_are_distinct_and_long_enough(self):
        lines = match.load_openings(os.path.join(HERE, "openings.txt"))
        self.assertGreaterEqual(len(lines), 200)
        self.assertEqual(len(set(lines)), len(lines))
        self.assertTrue(all(8 <= len(l.split()) <= 16 for l in lines))


@unittest.skipUnless(os.environ.get("ENGINE") and os.environ.get("ENGINE_EVAL_ZERO"), "ENGINE not set")
class RealGames(unittest.TestCase):
    def test_short_run_ends_undecided(self):
        engine = os.environ["ENGINE"]
        cmd = [sys.executable, os.path.join(HERE, "sprt.py"), "--candidate", engine, "--base", engine,
               "--opt", f"EvalDir={os.environ['ENGINE_EVAL_ZERO']}", "--byoyomi", "100", "--max-plies", "40",
               "--max-games", "2", "--concurrency", "1"]
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=300).stdout
        self.assertIn("pairs 1 games 2:", out)
        self.assertIn("faults (illegal move, time loss, crash, hang): 0", out)
        self.assertTrue(out.rstrip().endswith("SPRT result: undecided"), out)


if __name__ == "__main__":
    unittest.main()
