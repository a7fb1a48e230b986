#!/bin/sh
# Nodes per second against gpsusi and fairy-stockfish, resident memory of
# concurrent engines, isready time against a baseline: see compare.py --help.
#   tools/speed/compare.sh [--seconds 3] [--rounds 3] [--procs 8] [--baseline OLD_ENGINE]
exec python3 "$(dirname "$0")/compare.py" "$@"
