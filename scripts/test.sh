#!/bin/sh
# Installs what is missing, builds, and runs the whole test suite: a plain
# build, then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the report writer's tests (its worker threads) under ThreadSanitizer.
# --slow also runs the tests labelled slow; --quick skips the sanitizer build.
set -eu
cd "$(dirname "$0")/.."
slow=""
sanitize=1
for arg in "$@"; do
  case "$arg" in
    --slow) slow=1 ;;
    --quick) sanitize="" ;;
    *) echo "usage: scripts/test.sh [--slow] [--quick]" >&2; exit 2 ;;
  esac
done
sh scripts/setup.sh --test

label_filter="-LE slow"
[ -n "$slow" ] && label_filter=""
# In CI, warnings are errors.
werror="-DKESTROW_WERROR=OFF"
[ -n "${CI:-}" ] && werror="-DKESTROW_WERROR=ON"

run_suite() {
  dir=$1; shift
  cmake -S . -B "$dir" -G Ninja $werror "$@" >/dev/null
  cmake --build "$dir"
  # shellcheck disable=SC2086
  (cd "$dir" && ctest --output-on-failure -j2 $label_filter)
}

# The tests that run the report writer's threads: the writer's own and whole runs that pack reports.
run_thread_suite() {
  dir=$1; shift
  cmake -S . -B "$dir" -G Ninja $werror "$@" >/dev/null
  cmake --build "$dir" --target kestrow-diagnostics report_test end_to_end_test
  (cd "$dir" && ctest --output-on-failure -j2 -R '^(report_test|end_to_end_test\.Report)')
}

run_suite build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ -n "$sanitize" ]; then
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKESTROW_SANITIZE=ON
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    run_thread_suite build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROW_TSAN=ON
fi
