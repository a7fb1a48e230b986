"""Self-play of a training round as shards on a Dask cluster.

A shard is one "gensfen" run with its own seed, position count and output.
The shards run on the workers of a Dask scheduler: an embedded local cluster
on this machine by default, or a running dask-scheduler given by address,
whose dask-worker processes may sit on other machines. A worker needs only
the built engine; the compact evaluation form travels with the tasks and
each worker expands it once per round.

Every shard comes back whole (a multiple of 52 bytes, exactly its count of
records, with its checksum); a shard whose worker dies is run again by the
scheduler; the round's data file is the shards in shard order, written only
when every shard is in. When a round stops, its finished shards stay in the
shard folder, so the round run again with the same settings makes only the
missing ones.
"""

import contextlib
import fcntl
import glob
import hashlib
import json
import logging
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import table_files  # noqa: E402

RECORD_SIZE = 52
EVENT_TOPIC = "tessarine-shards"
# Bound here by value: this module goes to the workers pickled by value,
# and they have no copy of table_files.
TABLE_SIZES = table_files.TABLE_FILES
# gensfen may write fewer records than it searched positions (a line shorter
# than the depth is not recorded); a shard tops up with new seeds this often.
MAX_TOP_UPS = 64


class ShardError(Exception):
    """A shard that cannot be made on its worker; the message is one line."""


class RoundError(Exception):
    """A round that stops; the message is one line."""


# ---------------------------------------------------------------- the plan


def shard_seed(round_seed, index):
    """The gensfen seed of a shard: nonzero, 64 bits, fixed by the round's seed."""
    h = hashlib.sha256(f"{round_seed}:{index}".encode()).digest()
    return int.from_bytes(h[:8], "little") or 1


def split_positions(positions, shards):
    """Position counts of the shards: as even as possible, the larger first."""
    base, extra = divmod(positions, shards)
    return [base + (1 if i < extra else 0) for i in range(shards)]


def top_up_seed(seed, attempt):
    return ((seed + attempt * 0x9E3779B97F4A7C15) % (1 << 64)) or 1


# ---------------------------------------------------------------- on a worker


def _die_with_parent():
    # An engine whose worker is killed stops with it instead of running on.
    try:
        import ctypes
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except OSError:
        pass


def worker_root():
    """The worker's folder for expanded tables and shards in progress."""
    root = os.environ.get("TESSARINE_SHARD_DIR") or os.path.join(tempfile.gettempdir(),
                                                                 f"tessarine-shards-{os.getuid()}")
    os.makedirs(root, exist_ok=True)
    return root


@contextlib.contextmanager
def _locked(path):
    with open(path, "a") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(f, fcntl.LOCK_UN)


def _pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _remove_stale_work(root):
    """Shard folders of worker processes that died (their engines died with them)."""
    for d in glob.glob(os.path.join(root, "work-*-*")):
        try:
            pid = int(os.path.basename(d).split("-")[1])
        except ValueError:
            continue
        if not _pid_alive(pid):
            shutil.rmtree(d, ignore_errors=True)


def _engine_version(engine):
    if not (os.path.isfile(engine) and os.access(engine, os.X_OK)):
        return None
    try:
        p = subprocess.run([engine, "--version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                           timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return p.stdout.strip() if p.returncode == 0 else None


def _expanded_tables(engine, factors, key, root, where):
    """The folder of the round's tables on this worker, expanded on first use."""
    folder = os.path.join(root, "tables-" + key)
    with _locked(os.path.join(root, "tables.lock")):
        if os.path.exists(os.path.join(folder, "ready")):
            return folder, False
        # Only the current round's tables are kept: they take 860 MB.
        for old in glob.glob(os.path.join(root, "tables-*")):
            shutil.rmtree(old, ignore_errors=True)
        os.makedirs(folder)
        try:
            if factors is None:
                for name, size in TABLE_SIZES:
                    with open(os.path.join(folder, name), "wb") as f:
                        f.truncate(size)
            else:
                with open(os.path.join(folder, "factors.bin"), "wb") as f:
                    f.write(factors)
                p = subprocess.run([engine, "evalexpand", "factors.bin", ".", ",", "quit"], cwd=folder,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                if "checksum = " not in p.stdout:
                    last = (p.stdout.strip().splitlines() or [f"exit code {p.returncode}"])[-1]
                    raise ShardError(f"{where}: expanding the evaluation failed: {last}")
                os.remove(os.path.join(folder, "factors.bin"))
            with open(os.path.join(folder, "ready"), "w"):
                pass
        except OSError as e:
            shutil.rmtree(folder, ignore_errors=True)
            raise ShardError(f"{where}: expanding the evaluation into {root} failed: {e.strerror or e}")
        except ShardError:
            shutil.rmtree(folder, ignore_errors=True)
            raise
    return folder, True


PROGRESS_SECONDS = 5


def _watch(worker, engine, done, out, report):
    """Reports the records written so far every few seconds, and kills the
    engine once the scheduler no longer wants the shard (its round stopped):
    a cancelled task's thread would otherwise run it to the end."""
    try:
        key = worker.get_current_task()
        tasks = worker.state.tasks
    except AttributeError:
        key, tasks = None, None

    def watch():
        reported, last = 0, time.time()
        while not done.wait(1.0):
            ts = tasks.get(key) if tasks is not None else True
            if ts is None or getattr(ts, "state", "") in ("cancelled", "released", "forgotten"):
                engine.kill()
                return
            if time.time() - last >= PROGRESS_SECONDS:
                last = time.time()
                with contextlib.suppress(OSError):
                    n = os.path.getsize(out) // RECORD_SIZE
                    if n != reported:
                        reported = n
                        report(n)

    threading.Thread(target=watch, daemon=True).start()


def _run_gensfen(job, tables, folder, where, worker, report):
    """Runs one engine for the shard, topping up until it holds its count."""
    out = os.path.join(folder, "shard.bin")
    engine = subprocess.Popen([job["engine"]], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, bufsize=1, preexec_fn=_die_with_parent)
    done = threading.Event()
    if worker is not None:
        _watch(worker, engine, done, out, report)
    tail = []

    def send(line):
        engine.stdin.write(line + "\n")
        engine.stdin.flush()

    def wait_for_end():
        for line in engine.stdout:
            line = line.strip()
            if line:
                tail[:] = (tail + [line])[-5:]
            if "Error!" in line:
                raise ShardError(f"{where}: shard {job['index']}: {line.replace('info string ', '')}")
            if line == "gen_sfen finished.":
                return
        said = f": {' / '.join(tail[-2:])}" if tail else ""
        raise ShardError(f"{where}: shard {job['index']}: the engine ended (exit code {engine.wait()}) "
                         f"before its gensfen did{said}")

    try:
        for opt in (f"Threads value {job['threads']}", f"EvalDir value {tables}", f"Hash value {job['hash']}",
                    "BookFile value no_book"):
            send("setoption name " + opt)
        have = 0
        for attempt in range(MAX_TOP_UPS):
            send(f"gensfen depth {job['depth']} loop {job['positions'] - have} file shard.bin "
                 f"random_ply {job['random_ply']} eval_limit {job['eval_limit']} "
                 f"seed {top_up_seed(job['seed'], attempt)}")
            wait_for_end()
            have = os.path.getsize(out) // RECORD_SIZE if os.path.exists(out) else 0
            if have >= job["positions"]:
                break
        send("quit")
        engine.wait(timeout=120)
    except BrokenPipeError:
        said = f": {' / '.join(tail[-2:])}" if tail else ""
        raise ShardError(f"{where}: shard {job['index']}: the engine ended (exit code {engine.wait()}){said}")
    finally:
        done.set()
        if engine.poll() is None:
            engine.kill()
            engine.wait()
    size = os.path.getsize(out) if os.path.exists(out) else 0
    if size % RECORD_SIZE or size // RECORD_SIZE < job["positions"]:
        raise ShardError(f"{where}: shard {job['index']}: gensfen wrote {size} bytes, not "
                         f"{job['positions']} records")
    with open(out, "rb") as f:
        # Never more than asked: the last run searched only what was missing.
        return f.read(job["positions"] * RECORD_SIZE)


def run_shard(job, factors):
    """Makes one shard on a Dask worker; returns its records and checksum."""
    try:
        from distributed import get_worker
        worker = get_worker()
        where = worker.address
    except (ImportError, ValueError):
        worker, where = None, socket.gethostname()
    started = time.time()

    def event(kind, **more):
        if worker is not None:
            worker.log_event(EVENT_TOPIC, {"event": kind, "shard": job["index"], "round": job["round_id"],
                                           "worker": where, "pid": os.getpid(), "host": socket.gethostname(),
                                           **more})

    event("start")
    version = _engine_version(job["engine"])
    if version is None:
        raise ShardError(f"{where}: no working engine at {job['engine']} (copy the built engine there "
                         f"or give its path with --worker-engine)")
    if version != job["version"]:
        raise ShardError(f"{where}: the engine at {job['engine']} is '{version}', the round needs "
                         f"'{job['version']}'")
    root = worker_root()
    _remove_stale_work(root)
    tables, expanded = _expanded_tables(job["engine"], factors, job["tables_key"], root, where)
    if expanded:
        event("expand")
    folder = tempfile.mkdtemp(prefix=f"work-{os.getpid()}-", dir=root)
    try:
        data = _run_gensfen(job, tables, folder, where, worker,
                            lambda n: event("progress", records=min(n, job["positions"])))
    except OSError as e:
        raise ShardError(f"{where}: shard {job['index']}: {e.strerror or e}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return {"index": job["index"], "records": len(data) // RECORD_SIZE, "sha256": hashlib.sha256(data).hexdigest(),
            "data": data, "worker": where, "seconds": round(time.time() - started, 2)}


# ---------------------------------------------------------------- on the client


class Progress:
    """Shards done, positions per second over the cluster and time left: a bar
    on a terminal, a line per shard otherwise (and one every few minutes while
    shards run); every line also goes to the round's log. Positions count as
    they reach the shards' files, so one long shard shows progress too."""

    QUIET_SECONDS = 300

    def __init__(self, total_shards, total_positions, log, stream=sys.stdout):
        self.total_shards, self.total_positions = total_shards, total_positions
        self.done_shards, self.done_positions, self.new_positions = 0, 0, 0
        self.running = {}  # shard -> records written so far by its current run
        self.log, self.stream = log, stream
        self.tty = stream.isatty()
        self.start = self.last_line = time.time()
        self.lock = threading.Lock()

    def line(self, text):
        with self.lock:
            self.log.write(text + "\n")
            self.log.flush()
            self.last_line = time.time()
            if not self.tty:
                print(text, file=self.stream, flush=True)

    def summary(self):
        made = self.new_positions + sum(self.running.values())
        elapsed = max(time.time() - self.start, 1e-9)
        rate = made / elapsed
        left = (self.total_positions - self.done_positions - sum(self.running.values())) / rate if rate > 0 \
            else float("nan")
        text = (f"{self.done_shards}/{self.total_shards} shards, "
                f"{self.done_positions + sum(self.running.values())} positions, {rate:.0f} positions/s, "
                f"{format_seconds(left)} left")
        if self.tty:
            width = 30
            share = (self.done_positions + sum(self.running.values())) / max(self.total_positions, 1)
            filled = min(width, int(width * share))
            print(f"\rgensfen [{'#' * filled}{'.' * (width - filled)}] {text}   ", end="", file=self.stream,
                  flush=True)
            if self.done_shards == self.total_shards:
                print(file=self.stream, flush=True)
        return text

    def shard_started(self, shard):
        with self.lock:
            self.running[shard] = 0

    def shard_progress(self, shard, records):
        with self.lock:
            if shard not in self.running:
                return
            self.running[shard] = records
            text = self.summary()
        if not self.tty and time.time() - self.last_line >= self.QUIET_SECONDS:
            self.line("running: " + text)

    def shard_done(self, shard, positions, reused=False):
        with self.lock:
            self.running.pop(shard, None)
            self.done_shards += 1
            self.done_positions += positions
            if not reused:
                self.new_positions += positions
            return self.summary()


def format_seconds(s):
    if s != s:  # nan: no rate yet
        return "unknown time"
    s = int(round(s))
    return f"{s // 3600}h{s % 3600 // 60:02d}m" if s >= 3600 else f"{s // 60}m{s % 60:02d}s"


def _check_writable(folder):
    try:
        os.makedirs(folder, exist_ok=True)
        with tempfile.NamedTemporaryFile(dir=folder):
            pass
    except OSError as e:
        raise RoundError(f"cannot write into {folder}: {e.strerror or e}")


def _quiet_dask():
    # The round reports its own errors in one line; Dask's loggers would add
    # tracebacks of the same failures.
    for name in ("distributed", "tornado", "asyncio"):
        logging.getLogger(name).setLevel(logging.CRITICAL)


def _connect(scheduler, local_workers, connect_timeout):
    from distributed import Client, LocalCluster
    if scheduler:
        try:
            return Client(scheduler, timeout=f"{connect_timeout}s", set_as_default=False), None
        except (OSError, TimeoutError, ValueError) as e:
            raise RoundError(f"cannot reach the Dask scheduler at {scheduler}: {str(e).splitlines()[0]}")
    # One machine: shards run in threads of this process, each driving an
    # engine process.
    # No dashboard; its HTTP server on a free port, not on 8787, which may be
    # taken (Dask would warn).
    cluster = LocalCluster(n_workers=local_workers, threads_per_worker=1, processes=False, dashboard_address=None,
                           scheduler_kwargs={"dashboard_address": "127.0.0.1:0"}, silence_logs=logging.CRITICAL)
    return Client(cluster, set_as_default=False), cluster


def _load_plan(shard_dir, plan):
    """The round's earlier plan when its settings are these; else a fresh folder."""
    path = os.path.join(shard_dir, "plan.json")
    try:
        old = json.load(open(path))
    except (OSError, ValueError):
        old = None
    if old and all(old.get(k) == v for k, v in plan.items() if k != "seed"):
        return old
    shutil.rmtree(shard_dir, ignore_errors=True)
    os.makedirs(shard_dir)
    with open(path, "w") as f:
        json.dump(plan, f, indent=1)
    return plan


def _shard_path(shard_dir, index):
    return os.path.join(shard_dir, f"shard-{index:04d}.bin")


def _finished_shard(shard_dir, index, positions):
    """(records, sha256) of a shard file kept from an earlier run, or None."""
    try:
        meta = json.load(open(_shard_path(shard_dir, index) + ".json"))
        with open(_shard_path(shard_dir, index), "rb") as f:
            data = f.read()
    except (OSError, ValueError):
        return None
    if len(data) != positions * RECORD_SIZE or hashlib.sha256(data).hexdigest() != meta.get("sha256"):
        return None
    return meta


def _save_shard(shard_dir, result):
    path = _shard_path(shard_dir, result["index"])
    with open(path + ".tmp", "wb") as f:
        f.write(result["data"])
    os.replace(path + ".tmp", path)
    meta = {k: v for k, v in result.items() if k != "data"}
    with open(path + ".json", "w") as f:
        json.dump(meta, f)


def _merge(shard_dir, metas, out_path):
    """Writes the shards in shard order into out_path, all or nothing."""
    partial = out_path + ".partial"
    h = hashlib.sha256()
    try:
        with open(partial, "wb") as out:
            for m in metas:
                with open(_shard_path(shard_dir, m["index"]), "rb") as f:
                    data = f.read()
                if hashlib.sha256(data).hexdigest() != m["sha256"]:
                    raise RoundError(f"shard {m['index']} changed on disk since it came back")
                out.write(data)
                h.update(data)
            out.flush()
            os.fsync(out.fileno())
        os.replace(partial, out_path)
    except OSError as e:
        raise RoundError(f"writing {out_path} failed: {e.strerror or e}")
    finally:
        if os.path.exists(partial):
            os.remove(partial)
    return h.hexdigest()


def run_round(engine, out_path, shard_dir, log_path, positions, shards, threads, depth, random_ply, eval_limit,
              hash_mb=1024, factors=None, scheduler=None, local_workers=1, worker_engine=None, seed=None,
              connect_timeout=10, stream=sys.stdout):
    """Generates the round's data file out_path from shards; returns a summary.
    Raises RoundError (one line) when the round stops; out_path then does not
    exist, and the shards that came back stay in shard_dir."""
    if shards < 1 or positions < shards:
        raise RoundError(f"{positions} positions cannot make {shards} shards")
    for folder in {os.path.dirname(os.path.abspath(out_path)), shard_dir, os.path.dirname(log_path)}:
        _check_writable(folder)
    if os.path.exists(out_path):
        os.remove(out_path)
    version = _engine_version(engine)
    if version is None:
        raise RoundError(f"no working engine at {engine}")
    factor_bytes = open(factors, "rb").read() if factors else None
    tables_key = hashlib.sha256(factor_bytes).hexdigest()[:16] if factor_bytes else "zero"
    plan = {"positions": positions, "shards": shards, "threads": threads, "depth": depth, "random_ply": random_ply,
            "eval_limit": eval_limit, "tables": tables_key, "version": version,
            "seed": seed if seed is not None else secrets.randbits(63)}
    if seed is not None and os.path.exists(os.path.join(shard_dir, "plan.json")):
        # A given seed must be the earlier plan's to reuse its shards.
        try:
            if json.load(open(os.path.join(shard_dir, "plan.json"))).get("seed") != seed:
                shutil.rmtree(shard_dir)
        except (OSError, ValueError):
            shutil.rmtree(shard_dir, ignore_errors=True)
    plan = _load_plan(shard_dir, plan)
    counts = split_positions(positions, shards)
    round_id = secrets.token_hex(4)
    jobs = [{"index": i, "positions": counts[i], "seed": shard_seed(plan["seed"], i), "depth": depth,
              "random_ply": random_ply, "eval_limit": eval_limit, "threads": threads, "hash": hash_mb,
              "engine": worker_engine or engine, "version": version, "tables_key": tables_key,
              "round_id": round_id} for i in range(shards)]

    with open(log_path, "a") as log:
        log.write(f"round seed {plan['seed']}: {positions} positions in {shards} shards, depth {depth}, "
                  f"{threads} threads each, engine '{version}', tables {tables_key}, "
                  f"scheduler {scheduler or 'local'}\n")
        progress = Progress(shards, positions, log, stream)
        metas = [None] * shards
        for s in jobs:
            m = _finished_shard(shard_dir, s["index"], s["positions"])
            if m:
                metas[s["index"]] = m
                progress.line(f"shard {s['index']}: {m['records']} records, sha256 {m['sha256']}, kept from an "
                              f"earlier run; " + progress.shard_done(s["index"], s["positions"], reused=True))
        todo = [s for s in jobs if metas[s["index"]] is None]
        if todo:
            _run_on_cluster(todo, jobs, metas, factor_bytes, shard_dir, scheduler, local_workers, connect_timeout,
                            progress, round_id)
        digest = _merge(shard_dir, metas, out_path)
        # The round file holds them now; a new run of the round makes new ones.
        shutil.rmtree(shard_dir, ignore_errors=True)
        total = os.path.getsize(out_path) // RECORD_SIZE
        seconds = time.time() - progress.start
        progress.line(f"round file {out_path}: {total} records, sha256 {digest}, {seconds:.1f} s, "
                      f"{progress.new_positions / max(seconds, 1e-9):.0f} positions/s")
    return {"records": total, "sha256": digest, "seconds": seconds, "shards": metas}


def _run_on_cluster(todo, jobs, metas, factor_bytes, shard_dir, scheduler, local_workers, connect_timeout,
                    progress, round_id):
    _quiet_dask()
    import cloudpickle
    from distributed import as_completed
    # Workers elsewhere have no copy of this file: the task goes by value.
    cloudpickle.register_pickle_by_value(sys.modules[__name__])
    client, cluster = _connect(scheduler, local_workers, connect_timeout)
    starts = {}

    def on_event(event):
        _, msg = event
        if not isinstance(msg, dict) or msg.get("round") != round_id:
            return
        if msg["event"] == "expand":
            progress.line(f"{msg['worker']}: expanded the evaluation into its tables (for shard {msg['shard']})")
            return
        if msg["event"] == "progress":
            progress.shard_progress(msg["shard"], msg["records"])
            return
        progress.shard_started(msg["shard"])
        starts.setdefault(msg["shard"], []).append(msg["worker"])
        progress.line(f"shard {msg['shard']}: started on {msg['worker']} (pid {msg['pid']}, {msg['host']})"
                      + (f", run again (start {len(starts[msg['shard']])})" if len(starts[msg['shard']]) > 1 else ""))

    futures = []
    try:
        client.subscribe_topic(EVENT_TOPIC, on_event)
        if scheduler and not client.scheduler_info().get("workers"):
            progress.line(f"waiting for workers at {scheduler}")
        # The factors go to each worker once, not with every shard.
        factors = client.scatter(factor_bytes, broadcast=True) if factor_bytes is not None else None
        futures = [client.submit(run_shard, s, factors, key=f"shard-{round_id}-{s['index']:04d}", pure=False)
                   for s in todo]
        index_of = {f.key: s["index"] for f, s in zip(futures, todo)}
        for f in as_completed(futures, loop=client.loop):
            i = index_of[f.key]
            if f.status != "finished":
                err = f.exception()
                text = str(err).splitlines()[0] if str(err) else type(err).__name__
                if type(err).__name__ == "KilledWorker":
                    text = f"every worker that ran it died ({text})"
                raise RoundError(f"shard {i} failed: {text}")
            r = f.result()
            f.release()
            data = r["data"]
            if (len(data) != jobs[i]["positions"] * RECORD_SIZE or r["records"] != jobs[i]["positions"]
                    or hashlib.sha256(data).hexdigest() != r["sha256"]):
                raise RoundError(f"shard {i} came back with {len(data)} bytes, not {jobs[i]['positions']} "
                                 f"records")
            r["starts"] = len(starts.get(i, [])) or 1
            try:
                _save_shard(shard_dir, r)
            except OSError as e:
                raise RoundError(f"saving shard {i} into {shard_dir} failed: {e.strerror or e}")
            meta = {k: v for k, v in r.items() if k != "data"}
            metas[i] = meta
            progress.line(f"shard {i}: {r['records']} records, sha256 {r['sha256']}, on {r['worker']} in "
                          f"{r['seconds']} s, started {r['starts']} time(s); " + progress.shard_done(i, r["records"]))
    except RoundError as e:
        progress.line(f"round stopped: {e}; shards kept in {shard_dir}: "
                      f"{sorted(m['index'] for m in metas if m) or 'none'}")
        raise
    finally:
        for f in futures:
            f.cancel()
        with contextlib.suppress(Exception):
            client.unsubscribe_topic(EVENT_TOPIC)
        with contextlib.suppress(Exception):
            client.close()
        if cluster is not None:
            with contextlib.suppress(Exception):
                cluster.close()
