#!/usr/bin/env bash
# Bounded fuzzing of the SNMP datagram reader: builds the libFuzzer targets
# with clang and AddressSanitizer + UndefinedBehaviorSanitizer in build-fuzz,
# runs each from the committed seed corpus for its share of the time budget
# (TRESK_FUZZ_SECONDS, 60 by default) and fails on a build failure or any finding.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="$root/build-fuzz"
total="${TRESK_FUZZ_SECONDS:-60}"

# target name and its share of the time, in percent
targets=(decodebuf:75 v3_sealed:25)
# Sealing costs four key derivations per input: let its few inputs be long at once.
declare -A options=([v3_sealed]="-len_control=0")

if ! command -v clang >/dev/null || ! command -v clang++ >/dev/null; then
  echo "fuzz: clang/clang++ not found" >&2
  exit 1
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRESK_FUZZ=ON -DTRESK_SANITIZE=ON -DTRESK_BENCH=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
for entry in "${targets[@]}"; do
  cmake --build "$build" -j "$(nproc)" --target "tresk_fuzz_${entry%%:*}"
done

# libFuzzer writes the finding itself; abort_on_error would only hide it.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for entry in "${targets[@]}"; do
  target="${entry%%:*}"
  seconds=$(( total * ${entry##*:} / 100 ))
  (( seconds >= 1 )) || seconds=1
  work="$build/corpus/$target"      # inputs found by local runs; the committed seeds stay untouched
  findings="$build/findings/$target"
  mkdir -p "$work" "$findings"
  rm -f "$findings"/*
  echo "fuzz: $target for ${seconds}s"
  if ! "$build/fuzz/tresk_fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=4096 ${options[$target]:-} -print_final_stats=1 -artifact_prefix="$findings/" \
      "$work" "$root/fuzz/corpus/$target" >"$build/fuzz-$target.log" 2>&1 \
      || [[ -n "$(ls -A "$findings")" ]]; then
    status=1
    # The report with its stack, else whatever the run said last.
    grep -m1 -A40 -E 'ERROR: |runtime error' "$build/fuzz-$target.log" >&2 \
      || tail -n 40 "$build/fuzz-$target.log" >&2
    for found in "$findings"/*; do
      [[ -f $found ]] || continue
      echo "fuzz: finding $found:" >&2
      od -An -tx1 -v "$found" | head -n 40 >&2
    done
  else
    grep -E '^stat::number_of_executed_units|^Done' "$build/fuzz-$target.log" || true
  fi
done
exit $status
