#!/usr/bin/env bash
# Fuzzes the SNMP message decoder for a bounded time (FUZZ_SECONDS, default
# 60) with clang's libFuzzer and sanitizers; non-zero exit on any finding.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${FUZZ_SECONDS:-60}"
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRESK_FUZZ=ON \
  -DTRESK_BENCH=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  >/dev/null
cmake --build "$build" -j "$(nproc)" --target tresk_fuzz_decodebuf

# The seed corpus stays as committed; new inputs go to a scratch folder.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
"$build/tests/fuzz/tresk_fuzz_decodebuf" -max_total_time="$seconds" -max_len=2048 -timeout=10 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1 \
  "$work/corpus" tests/fuzz/corpus || status=$?
if [[ $status -ne 0 || -n "$(ls -A "$work/artifacts")" ]]; then
  mkdir -p "$build/findings"
  cp -r "$work/artifacts/." "$build/findings/" 2>/dev/null || true
  echo "fuzz: finding(s) kept in $build/findings" >&2
  exit 1
fi
echo "fuzz: no findings in ${seconds}s"
