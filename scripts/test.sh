#!/bin/sh
# Installs what is missing, builds, and runs the whole test suite: a plain
# build, then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the report writer's tests (its worker threads) under ThreadSanitizer.
# --slow also runs the tests labelled slow; --quick skips the sanitizer build.
#
# Where it can (as root, or with sudo that asks no password), it runs the
# suites in fresh network, PID and mount namespaces with only a loopback of
# their own: a service listening on 127.0.0.1:24802, a proxy variable's
# server or a running kestrow-core elsewhere on the machine can then neither
# skip, slow nor break a test.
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

if [ -z "${KESTROW_TEST_ISOLATED:-}" ]; then
  sh scripts/setup.sh --test  # before the namespaces: they have no network
  inner='ip link set lo up && exec "$@"'
  if [ "$(id -u)" -eq 0 ] && unshare --net --pid --fork --mount-proc true 2>/dev/null; then
    exec unshare --net --pid --fork --mount-proc env PATH="/usr/sbin:/sbin:$PATH" KESTROW_TEST_ISOLATED=1 \
      sh -c "$inner" isolated sh scripts/test.sh "$@"
  elif [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null &&
       sudo -n unshare --net --pid --fork --mount-proc true 2>/dev/null; then
    # The namespaces need root; the tests run as this user again inside them.
    exec sudo -n unshare --net --pid --fork --mount-proc env PATH="/usr/sbin:/sbin:$PATH" HOME="$HOME" \
      KESTROW_TEST_ISOLATED=1 ${CI:+CI="$CI"} sh -c "$inner" isolated \
      setpriv --reuid="$(id -u)" --regid="$(id -g)" --init-groups sh scripts/test.sh "$@"
  else
    echo "test.sh: cannot make fresh network and PID namespaces (that needs root or sudo without a password);" \
      "running on the machine's own, where a service on 127.0.0.1:24802 or a running kestrow-core may skip tests." >&2
  fi
fi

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
