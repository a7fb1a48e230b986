"""A USI engine process with the few commands the mate tools need."""

import subprocess
import time


class UsiEngine:
    def __init__(self, cmd, options=None, cwd=None):
        self.p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  text=True, bufsize=1, cwd=cwd)
        self.send("usi")
        self.wait_for("usiok")
        for k, v in (options or {}).items():
            self.send(f"setoption name {k} value {v}")
        self.send("isready")
        self.wait_for("readyok")

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait_for(self, prefix):
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError("engine ended")
            line = line.strip()
            if line.startswith(prefix):
                return line

    def mate(self, sfen, ms):
        """(answer words after "checkmate", seconds taken)."""
        self.send("position sfen " + sfen)
        start = time.monotonic()
        self.send(f"go mate {ms}")
        line = self.wait_for("checkmate")
        return line.split()[1:], time.monotonic() - start

    def close(self):
        try:
            self.send("quit")
            self.p.wait(timeout=5)
        except Exception:
            self.p.kill()
