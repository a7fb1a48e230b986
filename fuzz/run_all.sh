#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# a given time, or a given number of inputs, starting from its seed corpus in
# fuzz/corpus/<target>/.
#
#   fuzz/run_all.sh [seconds per target (default 30)] [target ...]
#   FUZZ_RUNS=1000000 fuzz/run_all.sh 0 [target ...]
#
# Targets: usi_loop position move packed_sfen learn_record book kif_filter.
# Environment:
#   FUZZ_JOBS   parallel fuzzing processes per target (default 1)
#   FUZZ_RUNS   inputs to execute per target (all processes together); the
#               seconds then only bound the time (0: no bound)
#   FUZZ_BUILD  build directory (default build-fuzz)
#   CXX         the clang compiler (default clang++-14)
# New corpus entries go to $FUZZ_BUILD/runs/<target>/corpus, a crashing
# input to $FUZZ_BUILD/runs/<target>/ (crash-*, timeout-*, oom-*); the
# seed corpus in the repository is never written. Reproduce one with
#   $FUZZ_BUILD/fuzz/fuzz_<target> <file>
# Exits non-zero when a target found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(usi_loop position move packed_sfen learn_record book kif_filter)
jobs=${FUZZ_JOBS:-1}
build=${FUZZ_BUILD:-build-fuzz}

CXX=${CXX:-clang++-14} cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_FUZZ=ON \
  -DENGINE_TESTS=OFF -DENGINE_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target fuzzers -j"${BUILD_JOBS:-4}"

failed=()
for t in "${targets[@]}"; do
  bin="$build/fuzz/fuzz_$t"
  run="$build/runs/$t"
  mkdir -p "$run/corpus"
  flags=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1
         -artifact_prefix="$run/")
  [ -n "${FUZZ_RUNS:-}" ] && flags+=(-runs="$FUZZ_RUNS")
  # The loop keeps books and tables between inputs by design; the per-input
  # leak check would rerun most inputs. Leaks are still reported at exit.
  [ "$t" = usi_loop ] && flags+=(-detect_leaks=0)
  # Fixed-size records: longer inputs only repeat work.
  [ "$t" = packed_sfen ] && flags+=(-max_len=32)
  [ "$t" = learn_record ] && flags+=(-max_len=52)
  [ "$jobs" -gt 1 ] && flags+=(-fork="$jobs")
  echo "== fuzz_$t: ${FUZZ_RUNS:+$FUZZ_RUNS inputs, }$seconds s, $jobs process(es)"
  if "$bin" "${flags[@]}" "$run/corpus" "fuzz/corpus/$t" </dev/null >"$run/log" 2>&1; then
    grep -E "stat::number_of_executed_units|^#[0-9]+.*(DONE|exec/s)" "$run/log" | tail -1 || true
  else
    failed+=("$t")
    grep -E -A20 "ERROR|check failed|Test unit written" "$run/log" | head -40 || tail -20 "$run/log"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "faults found by: ${failed[*]} (inputs in $build/runs/<target>/)"
  exit 1
fi
echo "all fuzz targets clean"
