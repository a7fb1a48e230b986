#!/usr/bin/env python3
"""The self-play step through a real dask-scheduler and two dask-workers on
the loopback address, one of which is killed while it makes a shard: the
round's file must still hold every shard once, in shard order, and the
killed shard must have been made again on the other worker."""

import glob
import hashlib
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import interpreter  # noqa: E402

POSITIONS, SHARDS, DEPTH, EVAL_LIMIT = 40000, 4, 5, 3000


def skip(why):
    print(f"skipped: {why}")
    sys.exit(77)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def dask_program(name):
    for d in ("/usr/bin", os.path.dirname(sys.executable)):
        if os.access(os.path.join(d, name), os.X_OK):
            return os.path.join(d, name)
    return shutil.which(name)


def start(args, tmp, name, env=None):
    log = open(os.path.join(tmp, name + ".log"), "w")
    return subprocess.Popen(args, cwd=tmp, stdout=log, stderr=subprocess.STDOUT, env=env, start_new_session=True)


def stop(p):
    # The process group: a worker's engines go with it.
    if p.poll() is None:
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    p.wait()


def main():
    lacking = interpreter.prefer_debian_python(["dask", "distributed"], __file__, sys.argv[1:])
    if lacking:
        skip(interpreter.install_hint(lacking))
    scheduler_prog, worker_prog = dask_program("dask-scheduler"), dask_program("dask-worker")
    if not scheduler_prog or not worker_prog:
        skip("dask-scheduler or dask-worker not found: sudo apt-get install python3-distributed")
    engine = os.path.abspath(os.environ.get("ENGINE") or os.path.join(ROOT, "build", "engine"))
    if not os.access(engine, os.X_OK):
        skip(f"no engine at {engine}")

    from distributed import Client
    import records
    import shards

    tmp = tempfile.mkdtemp(prefix="test_shards.")
    procs = []
    client = None
    try:
        address = f"tcp://127.0.0.1:{free_port()}"
        procs.append(start([scheduler_prog, "--host", "127.0.0.1", "--port", address.rsplit(":", 1)[1],
                            "--no-dashboard"], tmp, "scheduler"))
        workers = []
        for k in range(2):
            env = dict(os.environ, TMPDIR=tmp, TESSARINE_SHARD_DIR=os.path.join(tmp, f"worker{k}"))
            w = start([worker_prog, address, "--nthreads", "1", "--no-nanny", "--no-dashboard", "--name", f"w{k}"],
                      tmp, f"worker{k}", env)
            workers.append(w)
            procs.append(w)
        client = Client(address, timeout="30s", set_as_default=False)
        client.wait_for_workers(2, timeout=60)

        # The first shard to start: its worker is killed a second later, while
        # the shard takes about four.
        first = {}
        started = threading.Event()

        def on_event(event):
            msg = event[1]
            if isinstance(msg, dict) and msg.get("event") == "start" and not started.is_set():
                first.update(msg)
                started.set()

        client.subscribe_topic(shards.EVENT_TOPIC, on_event)
        work = os.path.join(tmp, "work")
        cmd = [sys.executable, os.path.join(HERE, "train.py"), "--engine", engine, "--work", work, "--rounds", "1",
               "--positions", str(POSITIONS), "--shards", str(SHARDS), "--threads", "1", "--hash", "16",
               "--depth", str(DEPTH), "--eval-limit", str(EVAL_LIMIT), "--steps", "gensfen",
               "--scheduler", address]
        train = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if not started.wait(120):
            train.kill()
            sys.exit("FAIL: no shard started within 120 s")
        time.sleep(1.0)
        victim = next(w for w in workers if w.pid == first["pid"])
        stop(victim)
        out, err = train.communicate(timeout=600)
        assert train.returncode == 0, f"train.py failed ({train.returncode}):\n{out}\n{err}"

        # One data file of exactly the round's records, each a whole position.
        data_files = glob.glob(os.path.join(work, "data*.bin"))
        assert len(data_files) == 1, data_files
        assert os.path.getsize(data_files[0]) == POSITIONS * records.RECORD_SIZE, os.path.getsize(data_files[0])
        assert records.check_file(data_files[0], EVAL_LIMIT) == POSITIONS
        assert not glob.glob(os.path.join(work, "*.partial"))

        # Every shard once, in shard order: the file's slices against the log.
        log = open(glob.glob(os.path.join(work, "round*", "gensfen.log"))[0]).read()
        done = re.findall(r"^shard (\d+): (\d+) records, sha256 ([0-9a-f]{64}), on (\S+) in", log, re.M)
        assert sorted(int(i) for i, *_ in done) == list(range(SHARDS)), log
        data = open(data_files[0], "rb").read()
        offset = 0
        for i, n, digest, _ in sorted(done, key=lambda d: int(d[0])):
            n = int(n)
            assert n == shards.split_positions(POSITIONS, SHARDS)[int(i)], (i, n)
            part = data[offset:offset + n * records.RECORD_SIZE]
            assert hashlib.sha256(part).hexdigest() == digest, f"shard {i} is not in its place"
            offset += len(part)
        assert offset == len(data)

        # The killed shard ran again, elsewhere, and only that run came back.
        k = first["shard"]
        starts = re.findall(rf"^shard {k}: started on (\S+) ", log, re.M)
        assert starts[0] == first["worker"] and len(starts) >= 2 and starts[-1] != first["worker"], log
        finished_on = next(w for i, _, _, w in done if int(i) == k)
        assert finished_on != first["worker"], log
        assert re.search(rf"^shard {k}: .*started {len(starts)} time\(s\)", log, re.M), log

        # The evaluation was expanded once on each worker; the survivor left
        # no shard folders behind.
        expanded = re.findall(r"^(\S+): expanded the evaluation", log, re.M)
        assert len(expanded) == len(set(expanded)), log
        assert set(w for *_, w in done) <= set(expanded) <= set(w for *_, w in done) | {first["worker"]}, log
        survivor = workers.index(next(w for w in workers if w is not victim))
        assert not glob.glob(os.path.join(tmp, f"worker{survivor}", "work-*"))
        print(f"ok: {POSITIONS} records in {SHARDS} shards; shard {k} re-run after its worker was killed")
    finally:
        if client is not None:
            client.close()
        for p in procs:
            stop(p)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
