"""Finding Debian's Python packages whichever python3 runs the tools.

The python3 first on the PATH may be an interpreter of its own (pyenv, a
virtual environment) that does not see the packages apt installs; Debian's
own interpreter, /usr/bin/python3, does.
"""

import importlib.util
import os
import subprocess
import sys

DEBIAN_PYTHON = "/usr/bin/python3"
# Module -> the Debian package that provides it.
PACKAGES = {"dask": "python3-dask", "distributed": "python3-distributed", "matplotlib": "python3-matplotlib"}
# Set in the environment of a re-run, so that it happens at most once.
REEXEC_MARK = "TESSARINE_REEXEC"


def missing(modules):
    """The modules of the list that this interpreter cannot import."""
    out = []
    for m in modules:
        try:
            found = importlib.util.find_spec(m) is not None
        except (ImportError, ValueError):
            found = False
        if not found:
            out.append(m)
    return out


def install_hint(modules):
    """One line naming the missing modules' packages and how to get them."""
    pkgs = sorted({PACKAGES.get(m, m) for m in modules})
    return (f"{', '.join(pkgs)} missing for {sys.executable}: sudo apt-get install {' '.join(pkgs)} "
            f"(then run with {DEBIAN_PYTHON})")


def _is_debian_python():
    # A virtual environment links to the same program but hides its packages.
    try:
        return os.path.samefile(sys.executable, DEBIAN_PYTHON) and sys.prefix == sys.base_prefix
    except OSError:
        return False


def _debian_python_lacks(modules):
    """How many of the modules Debian's interpreter lacks (len(modules) if it is absent)."""
    if not os.access(DEBIAN_PYTHON, os.X_OK):
        return len(modules)
    code = ("import importlib.util, sys\n"
            "sys.exit(sum(importlib.util.find_spec(m) is None for m in sys.argv[1:]))")
    try:
        return subprocess.run([DEBIAN_PYTHON, "-c", code, *modules], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode
    except OSError:
        return len(modules)


def prefer_debian_python(modules, script, argv):
    """Re-runs script under Debian's interpreter when this one lacks some of
    the modules and that one has more of them; returns the modules still
    missing otherwise."""
    lacking = missing(modules)
    if not lacking or os.environ.get(REEXEC_MARK) or _is_debian_python():
        return lacking
    if _debian_python_lacks(lacking) >= len(lacking):
        return lacking
    os.environ[REEXEC_MARK] = "1"
    sys.stdout.flush()
    sys.stderr.flush()
    os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON, os.path.abspath(script)] + list(argv))
    return lacking  # not reached
