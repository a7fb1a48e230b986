#!/usr/bin/env python3
"""Training rounds for the default evaluation.

Each round:
  1. expands the factors the repository holds (data/default_eval) into tables,
  2. plays self-play games with them ("gensfen") into a fresh data file,
  3. learns on that data ("learn target qsearch"), starting from the same
     factors (and the AdaGrad state of the last kept round, when present),
  4. measures the new tables on the fixed test set (--testset; tools/train/
     testset.py), the same records for every round; skipped with a message
     when the file is missing or not the recorded one,
  5. plays a gate match, new tables against the current ones,
  6. keeps the round when it scores at least --keep: packs the factors into
     data/default_eval/factors.tar.xz with their checksum, and appends to the
     log and the plot (tools/train/log.md, tools/train/progress.png: the
     fixed test set's cross-entropy and the cumulative Elo per round).

The self-play of step 2 runs as shards on a Dask cluster (tools/train/
shards.py): an embedded one on this machine by default, or the dask-scheduler
given by --scheduler with its workers on any machines. --steps runs only some
of the steps of a round: gensfen alone leaves the round's data file
WORK/dataN.bin (N: the round's number) and its log WORK/roundN/gensfen.log.

Training data, tables and state live in --work (never committed), so training
can stop at any point and go on later from the last kept round.

  tools/train/train.py --engine build/engine --work /tmp/train --rounds 1
"""

import argparse
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import interpreter  # noqa: E402
import table_files  # noqa: E402
import testset  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "data", "default_eval")
LOG = os.path.join(ROOT, "tools", "train", "log.md")
HISTORY = os.path.join(ROOT, "tools", "train", "history.json")
PLOT = os.path.join(ROOT, "tools", "train", "progress.png")


def run_engine(engine, commands, cwd, log_path):
    """Runs the engine with commands (a list of lines) and returns its output."""
    args = [engine]
    for i, c in enumerate(commands + ["quit"]):
        if i:
            args.append(",")
        args.extend(c.split())
    with open(log_path, "w") as log:
        p = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        log.write(p.stdout)
    if p.returncode != 0:
        sys.exit(f"engine failed ({p.returncode}); see {log_path}")
    return p.stdout


def current_factors(work):
    """The factor file of the repository's default (None: zero tables)."""
    archive = os.path.join(DATA, "factors.tar.xz")
    if not os.path.exists(archive):
        return None
    out = os.path.join(work, "current")
    os.makedirs(out, exist_ok=True)
    with tarfile.open(archive) as t:
        t.extract("factors.bin", out)
    return os.path.join(out, "factors.bin")


def expand(engine, factors, folder, work):
    if factors is None:
        os.makedirs(folder, exist_ok=True)
        table_files.write_zero_tables(folder)
        return 0
    out = run_engine(engine, [f"evalexpand {factors} {folder}"], work, os.path.join(work, "expand.log"))
    m = re.search(r"checksum = (\d+)", out)
    if not m:
        sys.exit("evalexpand failed:\n" + out)
    return int(m.group(1))


def match(args, eval_new, eval_old, games, log_path):
    cmd = [sys.executable, os.path.join(ROOT, "tools", "match", "match.py"), "--engine1", args.engine,
           "--engine2", args.engine, "--games", str(games), "--byoyomi", str(args.gate_byoyomi),
           "--concurrency", str(args.gate_concurrency)]
    for n, d in (("1", eval_new), ("2", eval_old)):
        cmd += [f"--opt{n}", f"EvalDir={d}", f"--opt{n}", "Threads=1", f"--opt{n}", "NetworkDelay2=0"]
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    with open(log_path, "w") as f:
        f.write(p.stdout)
    return game_counts(p.stdout)


def game_counts(text):
    """(wins, losses, draws) of engine1 from the match script's game lines."""
    w = len(re.findall(r"^game .*: engine1 wins", text, re.M))
    l = len(re.findall(r"^game .*: engine2 wins", text, re.M))
    d = len(re.findall(r"^game .*: draw", text, re.M))
    return w, l, d


def score_interval(w, l, d):
    n = w + l + d
    if n == 0:
        return 0.5, 0.0
    s = (w + 0.5 * d) / n
    var = (w * (1 - s) ** 2 + l * s ** 2 + d * (0.5 - s) ** 2) / n
    return s, 1.96 * math.sqrt(var / n)


def parse_learn(out):
    """(test cross-entropy per update) from a learn log."""
    return [float(m.group(1)) for m in re.finditer(r"test_cross_entropy = ([0-9.eE+-]+)", out)]


def elo(score):
    """Elo difference of a score; a whole-match sweep counts as 99%."""
    s = min(max(score, 0.01), 0.99)
    return -400 * math.log10(1 / s - 1)


def cumulative_elo(history):
    """(round, Elo, minus, plus) of the first round and of each kept round
    after it: the sum of the kept rounds' gate Elo (each gate plays the new
    tables against the last kept ones), with the gates' 95% intervals
    combined as the root of the sum of squares, below and above apart."""
    out, total, lo2, hi2 = [], 0.0, 0.0, 0.0
    for i, r in enumerate(history):
        if i == 0:
            out.append((r["round"], 0.0, 0.0, 0.0))
            continue
        if not r["kept"]:
            continue
        e = elo(r["score"])
        total += e
        lo2 += (e - elo(r["score"] - r["interval"])) ** 2
        hi2 += (elo(r["score"] + r["interval"]) - e) ** 2
        out.append((r["round"], total, math.sqrt(lo2), math.sqrt(hi2)))
    return out


def plot(history, path=PLOT):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("no plot: " + interpreter.install_hint(["matplotlib"]))
        return
    if not history:
        return
    fig, (a, b) = plt.subplots(1, 2, figsize=(11, 4))
    for kept, style in ((True, "o-"), (False, "x")):
        pts = [(r["round"], r["fixed_test_ce"]) for r in history if r.get("fixed_test_ce") and r["kept"] == kept]
        if pts:
            a.plot(*zip(*pts), style, color="C0", label="kept" if kept else "dropped")
    a.set_xlabel("round")
    a.set_ylabel("test cross-entropy")
    a.set_title("error on the fixed test set (tools/train/testset.json)")
    a.legend()
    c = cumulative_elo(history)
    b.errorbar([x[0] for x in c], [x[1] for x in c], yerr=[[x[2] for x in c], [x[3] for x in c]], fmt="o-",
               capsize=4)
    b.axhline(0, color="gray", lw=0.8)
    b.set_xlabel("round")
    b.set_ylabel(f"Elo over round {history[0]['round']}, 95% interval")
    b.set_title("cumulative Elo of the kept rounds, from the gates")
    for x in (a, b):
        x.set_xticks([r["round"] for r in history])
    fig.tight_layout()
    fig.savefig(path, dpi=90)


def fixed_test(engine, new_eval, rd, path, threads, want_sha256):
    """Step 4: the learner's test figures of the tables in new_eval on the
    fixed test set, as entry fields; none (and a message) when the file is
    missing or not the recorded one."""
    if not os.path.exists(path):
        print(f"fixed test set: no file {path}; the round's figure is skipped (tools/train/testset.json "
              "says how to make it)")
        return {}
    got = testset.sha256(path)
    if got != want_sha256:
        print(f"fixed test set: {path} has SHA-256 {got}, not the recorded {want_sha256}; skipped")
        return {}
    if not os.path.exists(os.path.join(new_eval, "KPP_synthesized.bin")):
        sys.exit(f"no learnt tables in {new_eval}: run the learn step first")
    log = os.path.join(rd, "fixed_test.log")
    m = testset.measure(engine, new_eval, path, threads=threads, log_path=log)
    if m is None:
        sys.exit(f"fixed test set: no figure; see {log}")
    print(f"fixed test set: cross-entropy {m[0]} on {m[2]} records")
    return fixed_test_fields(m)


def fixed_test_fields(m):
    return {"fixed_test_ce": m[0], "fixed_test_rmse": m[1], "fixed_test_records": m[2]} if m else {}


def logged_fixed_test(rd):
    """The figures of an earlier run's test step of this round."""
    log = os.path.join(rd, "fixed_test.log")
    return fixed_test_fields(testset.parse_measure(open(log).read())) if os.path.exists(log) else {}


def pack(engine, new_eval, work, state):
    """Puts the factors of new_eval into the repository; returns the checksum."""
    os.makedirs(DATA, exist_ok=True)
    checksum = expand(engine, os.path.join(new_eval, "factors.bin"), os.path.join(work, "eval_check"), work)
    shutil.rmtree(os.path.join(work, "eval_check"), ignore_errors=True)
    tmp = os.path.join(work, "factors.tar.xz")
    with tarfile.open(tmp, "w:xz", preset=9) as t:
        t.add(os.path.join(new_eval, "factors.bin"), arcname="factors.bin")
    shutil.move(tmp, os.path.join(DATA, "factors.tar.xz"))
    with open(os.path.join(DATA, "checksum.txt"), "w") as f:
        f.write(f"{checksum}\n")
    shutil.copy(os.path.join(new_eval, "factors_state.bin"), state)
    return checksum


LOG_HEADER = ("# Training log\n\nOne line per round, written by tools/train/train.py. The plot, progress.png, "
              "shows each round's\ncross-entropy on one fixed test set (tools/train/testset.json) and the "
              "cumulative Elo of the kept\nrounds over round 1, the sum of their gates' Elo.\n\n")


def record(history, entry, gate_byoyomi):
    history.append(entry)
    with open(HISTORY, "w") as f:
        json.dump(history, f, indent=1)
    new = not os.path.exists(LOG)
    fixed = f"; fixed test set {entry['fixed_test_ce']}" if entry.get("fixed_test_ce") else ""
    with open(LOG, "a") as f:
        if new:
            f.write(LOG_HEADER)
        f.write(f"- round {entry['round']}: {entry['positions']} positions at depth {entry['depth']} "
                f"({entry['minutes_gensfen']} min), learnt {entry['records_learned']} records, "
                f"lambda {entry['lambda']}, eta {entry['eta']} ({entry['minutes_learn']} min); "
                f"test cross-entropy {entry['test_ce_first']} -> {entry['test_ce_last']}{fixed}; gate "
                f"{entry['wins']}-{entry['losses']}-{entry['draws']} at {gate_byoyomi} ms = "
                f"{100 * entry['score']:.1f}% +- {100 * entry['interval']:.1f}; "
                f"{'kept' if entry['kept'] else 'dropped'}\n")
    plot(history)


def adopt(a, history, state):
    """Logs and packs a round run by hand in a.adopt (gensfen.log, learn.log,
    gate.txt, evalsave/0/)."""
    rd = a.adopt
    out = open(os.path.join(rd, "learn.log")).read()
    gate = open(os.path.join(rd, "gate.txt")).read()
    w, l, d = game_counts(gate)
    s, ci = score_interval(w, l, d)
    ce = parse_learn(out)
    # The learner's own count (it leaves out the test positions); the reader's
    # last count in logs that lack it.
    learnt = re.findall(r"learnt (\d+) records", out) or re.findall(r"(\d+) sfens , at", out)
    records = int(learnt[-1]) if learnt else 0
    n = (history[-1]["round"] + 1) if history else 1
    base = history[-1]["curve_records"][-1] if history else 0
    step = records / max(len(ce) - 1, 1)
    entry = {"round": n, "kept": s >= a.keep, "score": s, "interval": ci, "wins": w, "losses": l, "draws": d,
             "positions": a.positions, "depth": a.depth, "lambda": a.lam, "eta": a.eta, "records_learned": records,
             "test_ce_first": ce[0] if ce else None, "test_ce_last": ce[-1] if ce else None,
             "minutes_gensfen": a.minutes_gensfen, "minutes_learn": a.minutes_learn,
             "curve_records": [base + i * step for i in range(len(ce))], "curve_ce": ce}
    entry.update(logged_fixed_test(rd) or fixed_test(a.engine, os.path.join(rd, "evalsave", "0"), rd,
                                                     a.testset, a.threads, testset.recipe()["sha256"]))
    if entry["kept"]:
        entry["checksum"] = pack(a.engine, os.path.join(rd, "evalsave", "0"), a.work, state)
    record(history, entry, a.gate_byoyomi)
    print(f"round {n}: gate {w}-{l}-{d} ({100 * s:.1f}% +- {100 * ci:.1f}) {'kept' if entry['kept'] else 'dropped'}")


STEPS = ("gensfen", "learn", "test", "gate")


def parse_steps(text):
    steps = [x for x in text.split(",") if x]
    bad = [x for x in steps if x not in STEPS]
    if bad or not steps:
        sys.exit(f"--steps: {','.join(bad) or 'none'} is not a step; the steps are {','.join(STEPS)}")
    return set(steps)


def self_play(a, n, rd, data, factors):
    """Step 2: the round's data file from shards on the cluster."""
    lacking = interpreter.missing(["dask", "distributed"])
    if lacking:
        sys.exit("gensfen: " + interpreter.install_hint(lacking))
    import shards
    try:
        return shards.run_round(a.engine, data, os.path.join(rd, "shards"), os.path.join(rd, "gensfen.log"),
                                positions=a.positions, shards=a.shards, threads=a.threads, depth=a.depth,
                                random_ply=a.random_ply, eval_limit=a.eval_limit, hash_mb=a.hash, factors=factors,
                                scheduler=a.scheduler, local_workers=a.local_workers,
                                worker_engine=a.worker_engine, seed=a.seed, connect_timeout=a.connect_timeout)
    except shards.RoundError as e:
        sys.exit(f"gensfen: {e}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", default=os.path.join(ROOT, "build", "engine"))
    ap.add_argument("--work", required=True, help="folder for data, tables and state (not committed)")
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--steps", default=",".join(STEPS), help="the steps of a round to run, of " + ",".join(STEPS))
    ap.add_argument("--threads", type=int, default=10, help="engine threads (per shard in gensfen)")
    ap.add_argument("--hash", type=int, default=1024, help="engine hash in MB (per shard in gensfen)")
    ap.add_argument("--depth", type=int, default=6)
    ap.add_argument("--positions", type=int, default=3000000, help="gensfen positions per round")
    ap.add_argument("--shards", type=int, help="gensfen runs the positions are split into (default: one per "
                    "local worker on the embedded cluster, 16 with --scheduler)")
    ap.add_argument("--scheduler", help="address of a running dask-scheduler (tcp://HOST:PORT); "
                    "default: an embedded cluster on this machine")
    ap.add_argument("--connect-timeout", type=float, default=10, help="seconds to reach the scheduler")
    ap.add_argument("--local-workers", type=int, default=1, help="shards at a time on the embedded cluster")
    ap.add_argument("--worker-engine", help="path of the engine on the workers (default: --engine)")
    ap.add_argument("--seed", type=int, help="round seed of the shards (default: drawn, and logged)")
    ap.add_argument("--random-ply", type=int, default=24)
    ap.add_argument("--eval-limit", type=int, default=3000)
    ap.add_argument("--lambda", dest="lam", type=float, default=0.5)
    ap.add_argument("--eta", type=float, default=128)
    ap.add_argument("--batchsize", type=int, default=50000)
    ap.add_argument("--rpp-rate", type=float, default=0,
                    help="learn the pair terms relative to the king at eta times this (0: only if the factors hold them)")
    ap.add_argument("--kpp-rate", type=float, default=0,
                    help="learn the per-king pair residual at eta times this (0: only if the factors hold it)")
    ap.add_argument("--epochs", type=int, default=1)
    ap.add_argument("--reuse-data", type=int, default=1, help="earlier rounds' data files learnt again")
    ap.add_argument("--gate-games", type=int, default=60)
    ap.add_argument("--gate-byoyomi", type=int, default=100)
    ap.add_argument("--gate-concurrency", type=int, default=5)
    ap.add_argument("--keep", type=float, default=0.5, help="gate score needed to keep a round")
    ap.add_argument("--testset", default=testset.DEFAULT_PATH,
                    help="the fixed test set of the test step (made as tools/train/testset.json says)")
    ap.add_argument("--data", help="learn from this data file instead of generating")
    ap.add_argument("--adopt", help="log and pack a round run by hand in this folder")
    ap.add_argument("--minutes-gensfen", type=float, default=0)
    ap.add_argument("--minutes-learn", type=float, default=0)
    a = ap.parse_args()
    a.engine = os.path.abspath(a.engine)
    # The engine runs in folders below the work folder: relative paths would
    # point elsewhere.
    a.work = os.path.abspath(a.work)
    steps = parse_steps(a.steps)
    if a.shards is None:
        # One machine: one gensfen per worker, as fast as before; restarting
        # the engine for each shard costs a few per cent.
        a.shards = 16 if a.scheduler else a.local_workers
    if "gate" not in steps and a.rounds > 1:
        sys.exit("--rounds above 1 needs the gate step: it ends a round and numbers the next")
    try:
        os.makedirs(a.work, exist_ok=True)
        with tempfile.NamedTemporaryFile(dir=a.work):
            pass
    except OSError as e:
        sys.exit(f"cannot write into the work folder {a.work}: {e.strerror}")
    history = json.load(open(HISTORY)) if os.path.exists(HISTORY) else []
    state = os.path.join(a.work, "factors_state.bin")
    if a.adopt:
        adopt(a, history, state)
        return

    for _ in range(a.rounds):
        n = (history[-1]["round"] + 1) if history else 1
        rd = os.path.join(a.work, f"round{n}")
        # The finished shards of an interrupted round stay for its next run,
        # with the log that lists them; so does what learn made when this run
        # does not learn.
        for name in os.listdir(rd) if os.path.isdir(rd) else []:
            if name not in ("shards", "gensfen.log") and ("learn" in steps or
                                                          name not in ("evalsave", "learn.log", "fixed_test.log")):
                path = os.path.join(rd, name)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        try:
            os.makedirs(os.path.join(rd, "evalsave", "0"), exist_ok=True)
        except OSError as e:
            sys.exit(f"cannot make the round folder {rd}: {e.strerror}")
        t0 = time.time()
        factors = current_factors(a.work)
        old_eval = os.path.join(a.work, "eval_current")
        data = a.data or os.path.join(a.work, f"data{n}.bin")
        if "gensfen" in steps and not a.data:
            self_play(a, n, rd, data, factors)
        t_gen = time.time() - t0
        if not steps & {"learn", "test", "gate"}:
            print(f"round {n}: {os.path.getsize(data) // 52} records in {data} ({t_gen:.0f} s)")
            continue
        new_eval = os.path.join(rd, "evalsave", "0")
        if not steps & {"learn", "gate"}:
            fixed_test(a.engine, new_eval, rd, a.testset, a.threads, testset.recipe()["sha256"])
            continue
        expand(a.engine, factors, old_eval, a.work)

        opts = [f"setoption name Threads value {a.threads}", f"setoption name EvalDir value {old_eval}",
                f"setoption name Hash value {a.hash}", "setoption name BookFile value no_book"]
        if not os.path.exists(data):
            sys.exit(f"no data file {data}: run the gensfen step first")

        files = [data] + [os.path.join(a.work, f"data{m}.bin") for m in range(n - a.reuse_data, n)
                          if m >= 1 and os.path.exists(os.path.join(a.work, f"data{m}.bin"))]
        out, ce = "", []
        t1 = time.time()
        if "learn" in steps:
            learn = f"learn target qsearch lambda {a.lam} eta {a.eta} batchsize {a.batchsize} loop {a.epochs}"
            if a.rpp_rate > 0:
                learn += f" rpp_rate {a.rpp_rate}"
            if a.kpp_rate > 0:
                learn += f" kpp_rate {a.kpp_rate}"
            if factors:
                learn += f" factors {factors}"
            if os.path.exists(state):
                learn += f" state {state}"
            learn += " " + " ".join(files)
            out = run_engine(a.engine, opts + ["setoption name EvalSaveDir value " + os.path.join(rd, "evalsave"),
                                               learn], rd, os.path.join(rd, "learn.log"))
            ce = parse_learn(out)
        elif os.path.exists(os.path.join(rd, "learn.log")):
            out = open(os.path.join(rd, "learn.log")).read()
            ce = parse_learn(out)
        t_learn = time.time() - t1
        fixed = {}
        if "test" in steps:
            fixed = fixed_test(a.engine, new_eval, rd, a.testset, a.threads,
                               testset.recipe()["sha256"])
        elif "learn" not in steps:
            fixed = logged_fixed_test(rd)
        if "gate" not in steps:
            print(f"round {n}: learnt into {new_eval}")
            continue
        if not os.path.exists(os.path.join(new_eval, "factors.bin")):
            sys.exit(f"no learnt tables in {new_eval}: run the learn step first")

        w, l, d = match(a, new_eval, old_eval, a.gate_games, os.path.join(rd, "gate.log"))
        s, ci = score_interval(w, l, d)
        kept = s >= a.keep
        # The learner's own count: records of the test positions are left out.
        learnt = re.findall(r"learnt (\d+) records", out)
        records = int(learnt[-1]) if learnt else sum(os.path.getsize(f) // 52 for f in files) * a.epochs
        base = history[-1]["curve_records"][-1] if history else 0
        step = records / max(len(ce) - 1, 1)
        entry = {"round": n, "kept": kept, "score": s, "interval": ci, "wins": w, "losses": l, "draws": d,
                 "positions": os.path.getsize(data) // 52, "depth": a.depth, "lambda": a.lam, "eta": a.eta,
                 "records_learned": records, "test_ce_first": ce[0] if ce else None,
                 "test_ce_last": ce[-1] if ce else None, "minutes_gensfen": round(t_gen / 60, 1),
                 "minutes_learn": round(t_learn / 60, 1),
                 "curve_records": [base + i * step for i in range(len(ce))], "curve_ce": ce, **fixed}
        if kept:
            entry["checksum"] = pack(a.engine, new_eval, a.work, state)
        record(history, entry, a.gate_byoyomi)
        print(f"round {n}: gate {w}-{l}-{d} ({100 * s:.1f}% +- {100 * ci:.1f}) {'kept' if kept else 'dropped'}")


if __name__ == "__main__":
    # Debian's interpreter sees the packages apt installs; another python3
    # first on the PATH may not.
    interpreter.prefer_debian_python(["dask", "distributed", "matplotlib"], __file__, sys.argv[1:])
    main()
