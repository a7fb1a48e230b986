#!/usr/bin/env python3
"""The recipe's self-play step on the embedded cluster, as a user runs it:
the round's file is exact whichever python3 starts it; bad input ends with
one line and no round file; a failing shard stops the round but keeps the
shards made, which the next run of the round uses."""

import glob
import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import interpreter  # noqa: E402

POSITIONS, SHARDS, DEPTH, EVAL_LIMIT = 3000, 3, 3, 3000
TRAIN = os.path.join(HERE, "train.py")


def skip(why):
    print(f"skipped: {why}")
    sys.exit(77)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def script(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


class Runner:
    def __init__(self, tmp, engine):
        self.tmp, self.engine = tmp, engine
        # One folder of expanded tables for every run: expanded once.
        self.env = dict(os.environ, TMPDIR=tmp, TESSARINE_SHARD_DIR=os.path.join(tmp, "tables"))
        self.env.pop(interpreter.REEXEC_MARK, None)

    def train(self, work, *extra, python=sys.executable, engine=None):
        cmd = [python, TRAIN, "--engine", engine or self.engine, "--work", work, "--rounds", "1", "--positions",
               str(POSITIONS), "--shards", str(SHARDS), "--threads", "1", "--hash", "16", "--depth", str(DEPTH),
               "--eval-limit", str(EVAL_LIMIT), "--steps", "gensfen", *extra]
        return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=self.env,
                              cwd=self.tmp, timeout=600)


def round_file(work):
    files = glob.glob(os.path.join(work, "data*.bin"))
    assert len(files) <= 1, files
    return files[0] if files else None


def check_round(work, records):
    path = round_file(work)
    assert path, f"no round file in {work}"
    assert os.path.getsize(path) == POSITIONS * records.RECORD_SIZE, os.path.getsize(path)
    assert records.check_file(path, EVAL_LIMIT) == POSITIONS
    return open(path, "rb").read()


def fails_with_one_line(r, pattern, work):
    lines = [l for l in r.stderr.splitlines() if l.strip()]
    assert r.returncode != 0, r.stdout + r.stderr
    assert len(lines) == 1 and re.search(pattern, lines[0]), f"wanted one line /{pattern}/:\n{r.stderr}"
    if os.path.isdir(work):
        assert round_file(work) is None, os.listdir(work)
        assert not glob.glob(os.path.join(work, "*.partial"))


def main():
    lacking = interpreter.prefer_debian_python(["dask", "distributed"], __file__, sys.argv[1:])
    if lacking:
        skip(interpreter.install_hint(lacking))
    engine = os.path.abspath(os.environ.get("ENGINE") or os.path.join(ROOT, "build", "engine"))
    if not os.access(engine, os.X_OK):
        skip(f"no engine at {engine}")
    import records

    tmp = tempfile.mkdtemp(prefix="test_gensfen_step.")
    try:
        run = Runner(tmp, engine)

        # The embedded cluster, started by an interpreter that does not see
        # Debian's packages (a virtual environment without them): the recipe
        # finds them itself.
        python = sys.executable
        if subprocess.run([sys.executable, "-m", "venv", "--without-pip", os.path.join(tmp, "venv")],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            python = os.path.join(tmp, "venv", "bin", "python3")
            assert subprocess.run([python, "-c", "import dask"], stderr=subprocess.DEVNULL).returncode != 0
        work = os.path.join(tmp, "plain")
        r = run.train(work, python=python)
        assert r.returncode == 0, r.stdout + r.stderr
        check_round(work, records)

        # An interpreter that has no Dask at all (Debian's without its site
        # packages) names the packages and how to get them.
        if subprocess.run([sys.executable, "-S", "-c", "import dask"], stderr=subprocess.DEVNULL).returncode:
            work = os.path.join(tmp, "nodask")
            r = subprocess.run([sys.executable, "-S", TRAIN, "--engine", engine, "--work", work, "--positions", "100",
                                "--shards", "1", "--steps", "gensfen"], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, env=run.env, cwd=tmp)
            fails_with_one_line(r, r"python3-dask, python3-distributed missing .*apt-get install python3-dask "
                                r"python3-distributed", work)

        # Bad input: one line each, no round file.
        wrong = script(os.path.join(tmp, "wrong_engine"),
                       f'#!/bin/sh\n[ "$1" = --version ] && {{ echo "Tessarine 0.0 other"; exit 0; }}\n'
                       f'exec {engine} "$@"\n')
        blocker = os.path.join(tmp, "a_file")
        open(blocker, "w").close()
        cases = [
            ("unreachable scheduler", ["--scheduler", f"tcp://127.0.0.1:{free_port()}", "--connect-timeout", "2"],
             r"^gensfen: cannot reach the Dask scheduler at tcp://127\.0\.0\.1:\d+"),
            ("worker without the engine", ["--worker-engine", os.path.join(tmp, "no_engine")],
             r"^gensfen: shard \d failed: \S+: no working engine at .*no_engine"),
            ("mismatched engine version", ["--worker-engine", wrong],
             r"^gensfen: shard \d failed: \S+: the engine at .* is 'Tessarine 0\.0 other', the round needs "
             r"'Tessarine "),
        ]
        for name, extra, pattern in cases:
            work = os.path.join(tmp, name.replace(" ", "_"))
            r = run.train(work, *extra)
            try:
                fails_with_one_line(r, pattern, work)
            except AssertionError as e:
                raise AssertionError(f"{name}: {e}")
        r = run.train(os.path.join(blocker, "work"))
        fails_with_one_line(r, r"^cannot write into the work folder .*a_file/work: Not a directory",
                            os.path.join(blocker, "work"))

        # The second shard's engine fails: the round stops with its error and
        # keeps the first shard, which the next run uses instead of making it
        # again.
        counter = os.path.join(tmp, "runs")
        flaky = script(os.path.join(tmp, "flaky_engine"),
                       f'#!/bin/sh\nif [ $# -eq 0 ]; then echo x >> {counter}; '
                       f'[ $(wc -l < {counter}) -eq 2 ] && exit 3; fi\nexec {engine} "$@"\n')
        work = os.path.join(tmp, "flaky")
        r = run.train(work, "--worker-engine", flaky, "--local-workers", "1")
        fails_with_one_line(r, r"^gensfen: shard 1 failed: .*the engine ended \(exit code 3\)", work)
        kept = glob.glob(os.path.join(work, "round*", "shards", "shard-*.bin"))
        assert [os.path.basename(k) for k in kept] == ["shard-0000.bin"], kept
        first = open(kept[0], "rb").read()
        r = run.train(work, "--worker-engine", flaky, "--local-workers", "1")
        assert r.returncode == 0, r.stdout + r.stderr
        data = check_round(work, records)
        assert data.startswith(first)
        log = open(glob.glob(os.path.join(work, "round*", "gensfen.log"))[0]).read()
        assert re.search(r"^shard 0: \d+ records, sha256 \w+, kept from an earlier run", log, re.M), log
        assert re.search(r"^round stopped: shard 1 failed: .*; shards kept in .*: \[0\]$", log, re.M), log
        assert not glob.glob(os.path.join(work, "round*", "shards")), "the shards outlived the round file"
        print("ok")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
