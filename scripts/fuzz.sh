#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the libFuzzer targets of fuzz/ with clang and runs them on their seed
# corpora, each in a scratch folder of its own (home, cache, temp and current
# folder), so that nothing they write lands anywhere else.
#   scripts/fuzz.sh smoke         every target for a short bounded time, in parallel (CI)
#   scripts/fuzz.sh long [RUNS [TARGET...]]
#                                 by hand: RUNS executions per target (default 10 million),
#                                 one target after another, on every core (or FUZZ_WORKERS)
# Inputs that crash are kept in build/fuzz/artifacts, the long run's logs in build/fuzz/logs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

mode=${1:-smoke}
case $mode in
  smoke | long) ;;
  *) echo "usage: scripts/fuzz.sh smoke | long [RUNS [TARGET...]]" >&2; exit 2 ;;
esac

build=$root/build/fuzz
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build"

targets=(tape_image synthesis decoding recording extract build edit repair)
# A recording needs room for a leader; an image a few blocks; a choice a few names.
declare -A max_len=([tape_image]=8192 [synthesis]=4096 [decoding]=16384 [recording]=32768 [extract]=8192 [build]=1024 [edit]=8192 [repair]=64)

artifacts=$build/artifacts
mkdir -p "$artifacts"
scratch_parent=/dev/shm
[ -w "$scratch_parent" ] || scratch_parent=${TMPDIR:-/tmp}
work=$(mktemp -d "$scratch_parent/vori-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs one target in its scratch folder: new inputs go to the scratch corpus,
# the committed seeds are only read.
run_target() {
  local target=$1
  shift
  local dir=$work/$target
  mkdir -p "$dir/corpus" "$dir/home"
  (cd "$dir" && HOME=$dir/home XDG_CACHE_HOME=$dir/home/cache TMPDIR=$dir \
    "$build/${target}_fuzz" -max_len="${max_len[$target]}" -timeout=20 \
    -artifact_prefix="$artifacts/$target-" "$@" "$dir/corpus" "$root/fuzz/corpus/$target")
}

if [ "$mode" = smoke ]; then
  pids=()
  for target in "${targets[@]}"; do
    run_target "$target" -max_total_time=40 -print_final_stats=1 >"$work/$target.log" 2>&1 &
    pids+=($!)
  done
  failed=0
  for i in "${!targets[@]}"; do
    if wait "${pids[$i]}"; then
      echo "fuzz ${targets[$i]}: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/${targets[$i]}.log")"
    else
      echo "fuzz ${targets[$i]}: FAILED" >&2
      tail -n 40 "$work/${targets[$i]}.log" >&2
      failed=1
    fi
  done
  exit $failed
fi

runs=${2:-10000000}
[ $# -le 2 ] || targets=("${@:3}")
workers=${FUZZ_WORKERS:-$(nproc)}
logs=$build/logs
mkdir -p "$logs"
failed=0
for target in "${targets[@]}"; do
  start=$SECONDS
  run_target "$target" -jobs="$workers" -workers="$workers" -runs=$(((runs + workers - 1) / workers)) \
    >"$logs/$target.log" 2>&1 || true
  cat "$work/$target"/fuzz-*.log >"$logs/$target-jobs.log"
  done_runs=$(grep -ho 'Done [0-9]* runs' "$work/$target"/fuzz-*.log | awk '{s += $2} END {print s + 0}')
  problems=$(grep -c -E '^(==[0-9]+==ERROR|SUMMARY|broken promise|ALARM)' "$logs/$target-jobs.log" || true)
  echo "fuzz $target: $done_runs runs in $((SECONDS - start)) s on $workers workers, $problems reports"
  [ "$problems" -eq 0 ] || failed=1
done
exit $failed
