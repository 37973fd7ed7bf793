#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang-16, libFuzzer, ASan + UBSan) and runs each over its
# seed corpus in tests/fuzz/corpus/<target>, then for a bounded number of new inputs with a fixed
# seed, so a run is repeatable. `./scripts/fuzz.sh 600` fuzzes each target for 600 s instead.
# Inputs that make a target fail are kept in build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

out=build-fuzz/crashes
mkdir -p "$out"
status=0
pids=()
names=()
for bin in build-fuzz/tests/fuzz/fuzz_*; do
  name=$(basename "$bin")
  corpus="tests/fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus/." "$work/"
  if [ -n "$seconds" ]; then budget=(-max_total_time="$seconds"); else budget=(-runs=30000 -seed=1); fi
  ( "$bin" "${budget[@]}" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$out/$name-" "$work" >"build-fuzz/$name.log" 2>&1; rc=$?; rm -rf "$work"; exit $rc ) &
  pids+=($!)
  names+=("$name")
done
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz: ${names[$i]}: $(grep -Eo 'Done [0-9]+ runs' "build-fuzz/${names[$i]}.log" | tail -1)"
  else
    echo "fuzz: ${names[$i]} FAILED; its log follows"
    tail -n 40 "build-fuzz/${names[$i]}.log"
    status=1
  fi
done
exit $status
