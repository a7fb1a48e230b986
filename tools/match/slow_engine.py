#!/usr/bin/env python3
"""A USI engine that thinks for a set time: a test fixture for match.py.

It runs the engine named by the environment variable ENGINE, answers every
"go" with that engine's depth-1 move after "Delay" ms (a USI option of its
own) and appends each go command it received to the file of option
"GoLog" when set. Every other command is passed through.
"""

import os
import subprocess
import sys
import threading
import time

engine = subprocess.Popen([os.environ["ENGINE"]], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True, bufsize=1,
                          cwd=os.path.dirname(os.path.abspath(os.environ["ENGINE"])))
settings = {"Delay": "0", "GoLog": ""}
go_time = [0.0]


def relay():
    for line in engine.stdout:
        if line.startswith("bestmove"):
            left = go_time[0] + int(settings["Delay"]) / 1000 - time.monotonic()
            if left > 0:
                time.sleep(left)
        sys.stdout.write(line)
        sys.stdout.flush()


threading.Thread(target=relay, daemon=True).start()
for line in sys.stdin:
    tok = line.split()
    if len(tok) >= 5 and tok[:2] == ["setoption", "name"] and tok[2] in settings and tok[3] == "value":
        settings[tok[2]] = " ".join(tok[4:])
        continue
    if tok and tok[0] == "go":
        go_time[0] = time.monotonic()
        if settings["GoLog"]:
            with open(settings["GoLog"], "a") as f:
                f.write(line)
        line = "go depth 1\n"
    engine.stdin.write(line)
    engine.stdin.flush()
    if tok == ["quit"]:
        break
engine.wait()
