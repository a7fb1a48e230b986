#!/usr/bin/env python3
"""Positions per second of the self-play step.

  single   one "gensfen" of the engine, as the recipe ran it before shards
  round    the recipe's gensfen step (train.py --steps gensfen), embedded
           cluster or --scheduler
  scaling  for each count k of --workers: k plain gensfen runs at the same
           time (their rates summed), then a dask-scheduler with k
           dask-workers on this machine running one round of k shards

Wall-clock time of whole commands: process starts and table loading count.
Tables: build/eval for the plain runs; the recipe expands its own.
"""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tarfile
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import interpreter  # noqa: E402


def gensfen_cmd(a, out, positions):
    words = [f"setoption name EvalDir value {a.eval}", f"setoption name Threads value {a.threads}",
             f"setoption name Hash value {a.hash}", "setoption name BookFile value no_book",
             f"gensfen depth {a.depth} loop {positions} file {out} random_ply 24 eval_limit 3000", "quit"]
    cmd = [a.engine]
    for i, w in enumerate(words):
        cmd += ([","] if i else []) + w.split()
    return cmd


def plain(a, k, positions, tmp):
    """k gensfen runs at once; (records, seconds of the slowest, summed rate)."""
    outs = [os.path.join(tmp, f"plain{i}.bin") for i in range(k)]
    for o in outs:
        if os.path.exists(o):
            os.remove(o)
    t0 = time.time()
    procs = [subprocess.Popen(gensfen_cmd(a, o, positions), stdout=subprocess.DEVNULL, cwd=tmp) for o in outs]
    ends = []
    for p in procs:
        p.wait()
        ends.append(time.time() - t0)
    records = [os.path.getsize(o) // 52 for o in outs]
    return sum(records), max(ends), sum(r / e for r, e in zip(records, ends))


def recipe(a, positions, shards, tmp, scheduler=None, local_workers=1):
    work = tempfile.mkdtemp(dir=tmp, prefix="work")
    env = dict(os.environ, TESSARINE_SHARD_DIR=tempfile.mkdtemp(dir=tmp, prefix="tables"))
    cmd = [sys.executable, os.path.join(HERE, "train.py"), "--engine", a.engine, "--work", work, "--steps",
           "gensfen", "--positions", str(positions), "--shards", str(shards), "--threads", str(a.threads),
           "--hash", str(a.hash), "--depth", str(a.depth), "--local-workers", str(local_workers)]
    if scheduler:
        cmd += ["--scheduler", scheduler]
    t0 = time.time()
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
    seconds = time.time() - t0
    if r.returncode:
        sys.exit(r.stdout)
    records = sum(os.path.getsize(os.path.join(work, f)) // 52 for f in os.listdir(work) if f.startswith("data"))
    shutil.rmtree(work)
    shutil.rmtree(env["TESSARINE_SHARD_DIR"])
    return records, seconds


def load():
    return os.getloadavg()[0]


def scaling(a, tmp):
    port = None
    for k in a.workers:
        n, s, rate = plain(a, k, a.positions, tmp)
        print(f"{k} plain gensfen at once: {n} records, {s:.1f} s, summed {rate:.0f} positions/s (load {load():.1f})",
              flush=True)
        with socket.socket() as sock:
            sock.bind(("127.0.0.1", 0))
            port = sock.getsockname()[1]
        address = f"tcp://127.0.0.1:{port}"
        procs = [subprocess.Popen(["dask-scheduler", "--host", "127.0.0.1", "--port", str(port), "--no-dashboard"],
                                  cwd=tmp, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True)]
        time.sleep(2)
        procs += [subprocess.Popen(["dask-worker", address, "--nthreads", "1", "--no-nanny", "--no-dashboard"],
                                   cwd=tmp, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True) for _ in range(k)]
        try:
            from distributed import Client
            with Client(address, timeout="30s") as c:
                c.wait_for_workers(k, timeout=60)
            n, s = recipe(a, k * a.positions, k, tmp, scheduler=address)
            print(f"{k} dask-workers: {n} records in {k} shards, {s:.1f} s, {n / s:.0f} positions/s "
                  f"(load {load():.1f})", flush=True)
        finally:
            for p in procs:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()


def main():
    lacking = interpreter.prefer_debian_python(["dask", "distributed"], __file__, sys.argv[1:])
    if lacking:
        sys.exit(interpreter.install_hint(lacking))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("mode", choices=("single", "round", "scaling"))
    ap.add_argument("--engine", default=os.path.join(ROOT, "build", "engine"))
    ap.add_argument("--eval", default=os.path.join(ROOT, "build", "eval"))
    ap.add_argument("--threads", type=int, default=3)
    ap.add_argument("--hash", type=int, default=1024)
    ap.add_argument("--depth", type=int, default=6)
    ap.add_argument("--positions", type=int, default=300000, help="in total (scaling: per worker)")
    ap.add_argument("--shards", type=int, default=1, help="round: the recipe's default on one machine")
    ap.add_argument("--scheduler")
    ap.add_argument("--workers", type=lambda t: [int(x) for x in t.split(",")], default=[1, 2, 4])
    a = ap.parse_args()
    a.engine, a.eval = os.path.abspath(a.engine), os.path.abspath(a.eval)
    tmp = tempfile.mkdtemp(prefix="bench_shards.")
    try:
        if a.mode == "single":
            # The recipe expanded the factors before its gensfen as well.
            t0 = time.time()
            with tarfile.open(os.path.join(ROOT, "data", "default_eval", "factors.tar.xz")) as t:
                t.extract("factors.bin", tmp)
            subprocess.run([a.engine, "evalexpand", "factors.bin", "expanded", ",", "quit"], cwd=tmp,
                           stdout=subprocess.DEVNULL, check=True)
            e = time.time() - t0
            n, s, _ = plain(a, 1, a.positions, tmp)
            print(f"single gensfen: {n} records, {s:.1f} s, {n / s:.0f} positions/s; with the expansion before it "
                  f"({e:.1f} s) {n / (s + e):.0f} positions/s (load {load():.1f})")
        elif a.mode == "round":
            n, s = recipe(a, a.positions, a.shards, tmp, a.scheduler)
            print(f"recipe round: {n} records in {a.shards} shards, {s:.1f} s, {n / s:.0f} positions/s "
                  f"(load {load():.1f})")
        else:
            scaling(a, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
