#!/usr/bin/env python3
"""One fixed test set for every training round.

The learner's own test set is drawn from the data it learns, so its figures
move with the data as well as with the tables. This set was made once, by
the command recorded in tools/train/testset.json, and is never learnt from;
the file stays outside the repository (default /work/train/testset/).

  testset.py check                 the file against its recorded SHA-256
  testset.py measure EVAL_DIR      the test cross-entropy of the tables in EVAL_DIR
  testset.py backfill              every kept round of history.json whose tables
                                   the git history of data/default_eval holds

measure and backfill print and store what `learn target qsearch test_only`
reports: the learner's cross-entropy between the win probability at the end
of the quiescence line and its lambda-mixed target.
"""

import argparse
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
RECIPE = os.path.join(HERE, "testset.json")
HISTORY = os.path.join(HERE, "history.json")
DEFAULT_PATH = "/work/train/testset/fixed_test.bin"
ARCHIVE = "data/default_eval/factors.tar.xz"

CE_RE = re.compile(r"test_cross_entropy = ([0-9.eE+-]+) , test_rmse = ([0-9.eE+-]+) , test records = (\d+)")


def recipe():
    with open(RECIPE) as f:
        return json.load(f)


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def check(path):
    """None when path holds the recorded test set; otherwise why not."""
    if not os.path.exists(path):
        return f"no test set at {path}"
    want = recipe()["sha256"]
    got = sha256(path)
    return None if got == want else f"{path} has SHA-256 {got}, not the recorded {want}"


def parse_measure(text):
    """(cross-entropy, rmse, records) of a test_only run; None without a figure."""
    m = CE_RE.findall(text)
    if len(m) != 1 or "test_only finished" not in text:
        return None
    ce, rmse, n = m[0]
    return float(ce), float(rmse), int(n)


def measure(engine, eval_dir, path, lam=None, threads=2, log_path=None):
    """The learner's test figures of the tables in eval_dir on the set at path:
    (cross-entropy, rmse, records); None (and the output in log_path) when the
    engine gives none."""
    lam = recipe()["lambda"] if lam is None else lam
    args = [engine, "setoption", "name", "Threads", "value", str(threads), ",", "setoption", "name", "EvalDir",
            "value", os.path.abspath(eval_dir), ",", "setoption", "name", "BookFile", "value", "no_book", ",",
            "learn", "target", "qsearch", "lambda", str(lam), "test_only", os.path.abspath(path), ",", "quit"]
    p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, cwd=tempfile.gettempdir())
    if log_path:
        with open(log_path, "w") as f:
            f.write(p.stdout)
    return parse_measure(p.stdout) if p.returncode == 0 else None


def git(*args):
    return subprocess.run(["git", "-C", ROOT, *args], stdout=subprocess.PIPE, check=True).stdout


def archived_rounds():
    """checksum -> commit for every version of the compact form in git."""
    out = {}
    for commit in git("log", "--format=%H", "--", ARCHIVE).decode().split():
        try:
            checksum = int(git("show", f"{commit}:data/default_eval/checksum.txt").decode().split()[0])
        except (subprocess.CalledProcessError, IndexError, ValueError):
            continue
        out.setdefault(checksum, commit)
    return out


def expand_commit(engine, commit, folder):
    """The tables of the compact form at commit, expanded into folder; their checksum."""
    os.makedirs(folder, exist_ok=True)
    with tarfile.open(fileobj=io.BytesIO(git("show", f"{commit}:{ARCHIVE}"))) as t:
        t.extract("factors.bin", folder)
    factors = os.path.join(folder, "factors.bin")
    p = subprocess.run([engine, "evalexpand", factors, folder, ",", "quit"], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True)
    os.remove(factors)
    m = re.search(r"checksum = (\d+)", p.stdout)
    return int(m.group(1)) if m else None


def store(history, by_round):
    """Writes the figures into the entries of history (a list of rounds)."""
    for r in history:
        if r["round"] in by_round:
            ce, rmse, n = by_round[r["round"]]
            r["fixed_test_ce"], r["fixed_test_rmse"], r["fixed_test_records"] = ce, rmse, n


def backfill(a):
    history = json.load(open(HISTORY))
    commits = archived_rounds()
    figures = {}
    for r in history:
        if not r.get("kept") or "checksum" not in r:
            continue
        commit = commits.get(r["checksum"])
        if commit is None:
            print(f"round {r['round']}: no version of {ARCHIVE} has checksum {r['checksum']}")
            continue
        folder = tempfile.mkdtemp(prefix=f"fixed_test_round{r['round']}_", dir=a.tmp)
        try:
            checksum = expand_commit(a.engine, commit, folder)
            if checksum != r["checksum"]:
                print(f"round {r['round']}: {commit[:7]} expands to checksum {checksum}, not {r['checksum']}")
                continue
            got = measure(a.engine, folder, a.testset, threads=a.threads,
                          log_path=os.path.join(a.tmp, f"fixed_test_round{r['round']}.log"))
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        if got is None:
            sys.exit(f"round {r['round']}: no figure; see {a.tmp}/fixed_test_round{r['round']}.log")
        figures[r["round"]] = got
        print(f"round {r['round']} ({commit[:7]}): fixed test cross-entropy {got[0]} rmse {got[1]} on {got[2]} records",
              flush=True)
    store(history, figures)
    with open(HISTORY, "w") as f:
        json.dump(history, f, indent=1)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("what", choices=("check", "measure", "backfill"))
    ap.add_argument("eval_dir", nargs="?", help="tables to measure (measure)")
    ap.add_argument("--testset", default=DEFAULT_PATH)
    ap.add_argument("--engine", default=os.path.join(ROOT, "build", "engine"))
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--tmp", default=tempfile.gettempdir(), help="where backfill expands each round's tables")
    a = ap.parse_args()
    a.engine = os.path.abspath(a.engine)
    bad = check(a.testset)
    if bad:
        sys.exit(bad)
    if a.what == "check":
        print(f"{a.testset}: the recorded test set")
    elif a.what == "measure":
        if not a.eval_dir:
            sys.exit("measure needs the folder of the tables")
        got = measure(a.engine, a.eval_dir, a.testset, threads=a.threads)
        if got is None:
            sys.exit("no figure from the engine")
        print(f"fixed test cross-entropy {got[0]} rmse {got[1]} on {got[2]} records")
    else:
        backfill(a)


if __name__ == "__main__":
    main()
