#!/usr/bin/env bash
# The whole test run: install what is needed, build (plain and with
# AddressSanitizer + UndefinedBehaviorSanitizer), start the private MariaDB,
# run every test in both builds (the plain build's include bench_smoke: every
# benchmark once in its smoke mode), run the fuzzer for a bounded time, then
# the Windows cross build and its tests under Wine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"

bash scripts/install-deps.sh
# The systemd test's container root is made (once, then cached) while the
# builds run.
mkdir -p .run
bash scripts/systemd-root.sh >.run/systemd-root.log 2>&1 &
systemd_root_job=$!

# One style for the C++ tree: a file that differs from .clang-format fails the run.
echo "== format check"
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror; then
  echo "format check: run 'git ls-files \"*.cpp\" \"*.h\" | xargs clang-format -i'" >&2
  exit 1
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTRESK_SANITIZE=ON -DTRESK_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"

bash scripts/mariadb.sh start
trap 'bash scripts/mariadb.sh stop' EXIT
# The server is up: a test that cannot reach it fails instead of skipping.
export TRESK_TEST_DB_REQUIRED=1

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
wait "$systemd_root_job" || { cat .run/systemd-root.log >&2; echo "test.sh: no container root for the systemd test" >&2; }
echo "== tests (plain build)"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600 || status=1
echo "== tests (sanitizer build)"
ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900 || status=1

echo "== fuzzing"
bash scripts/fuzz.sh || status=1

echo "== Windows build under Wine"
bash scripts/test-windows.sh || status=1
exit $status
