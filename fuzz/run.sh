#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer in their own build folder and runs each one
# for a while, then prints the runs and executions of each and whether it stayed clean.
#
#   fuzz/run.sh [target...]      (all targets when none is named)
#
# Settings (environment): FUZZ_BUILD build folder (build-fuzz), FUZZ_SECONDS time per target
# (300), FUZZ_PARALLEL targets run at once (1), JOBS compile jobs (nproc), FUZZ_NO_BUILD=1 runs
# what is already built.
# New inputs go to <build>/fuzz-corpus/<target>; a failing input is saved in
# <build>/fuzz-artifacts/<target>/ - add it to fuzz/corpus/<target>/ once the fault is mended.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FUZZ_BUILD:-build-fuzz}
seconds=${FUZZ_SECONDS:-300}
parallel=${FUZZ_PARALLEL:-1}
jobs=${JOBS:-$(nproc)}

if [ -z "${FUZZ_NO_BUILD:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DTARVEX_FUZZ=ON >/dev/null
  cmake --build "$build" -j"$jobs" --target fuzz_targets
fi

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in fuzz/targets/fuzz_*.cpp; do
    name=$(basename "$source" .cpp)
    [ -x "$build/fuzz/$name" ] && targets+=("$name")
  done
fi

run_one() {
  local name=$1
  local work="$build/fuzz-corpus/$name" artifacts="$build/fuzz-artifacts/$name/"
  mkdir -p "$work" "$artifacts"
  local args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts"
              -timeout=10 -rss_limit_mb=4096)
  [ -f "fuzz/dict/$name.dict" ] && args+=(-dict="fuzz/dict/$name.dict")
  # The first folder receives what the fuzzer finds; the seeds in the repository are only read.
  ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen \
    "$build/fuzz/$name" "${args[@]}" "$work" "fuzz/corpus/$name" >"$build/fuzz-$name.log" 2>&1
}

declare -A status
pids=()
names=()
for name in "${targets[@]}"; do
  echo "fuzzing $name for ${seconds}s (log: $build/fuzz-$name.log)"
  run_one "$name" &
  pids+=($!)
  names+=("$name")
  if [ "${#pids[@]}" -ge "$parallel" ]; then
    if wait "${pids[0]}"; then status[${names[0]}]=clean; else status[${names[0]}]=FAILED; fi
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then status[${names[$i]}]=clean; else status[${names[$i]}]=FAILED; fi
done

failed=0
for name in "${targets[@]}"; do
  log="$build/fuzz-$name.log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  corpus=$(find "$build/fuzz-corpus/$name" -type f | wc -l)
  echo "$name: ${status[$name]}, $runs executions in ${seconds}s, $corpus inputs in the working corpus"
  if [ "${status[$name]}" != clean ]; then
    failed=1
    grep -m1 -A20 'check failed\|ERROR: \|runtime error' "$log" || tail -20 "$log"
  fi
done
exit "$failed"
