#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for SECONDS
# (default 30) from the seed corpora in apps/diagnostics/fuzz/corpus.
# New inputs go to a scratch directory; any finding (a crash, a failed
# check, a time-out, running out of memory) leaves its input in
# build-fuzz/findings and makes this script fail.
#
#   sh scripts/fuzz.sh [SECONDS]          the short run CI makes (30 s each)
#   sh scripts/fuzz.sh --slow [MINUTES]   the slow run: MINUTES each (default 15),
#                                         long enough to reach faults that need
#                                         several mutations in a row
set -eu
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--slow" ]; then
  minutes=${2:-15}
  case $minutes in '' | *[!0-9]* | 0) echo "usage: sh scripts/fuzz.sh --slow [MINUTES]" >&2; exit 2 ;; esac
  seconds=$((minutes * 60))
else
  seconds=${1:-30}
fi
case $seconds in '' | *[!0-9]*) echo "usage: sh scripts/fuzz.sh [SECONDS] | --slow [MINUTES]" >&2; exit 2 ;; esac
sh scripts/setup.sh --test
werror="-DKESTROW_WERROR=OFF"
[ -n "${CI:-}" ] && werror="-DKESTROW_WERROR=ON"
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $werror \
  -DKESTROW_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz
mkdir -p build-fuzz/findings
status=0
for name in structure_check user_dirs service_answer utf8 deflate_scan; do
  scratch=$(mktemp -d)
  echo "fuzzing $name for ${seconds}s"
  started=$(date +%s)
  if ! ./build-fuzz/apps/diagnostics/fuzz_$name -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix=build-fuzz/findings/"$name"- -print_final_stats=1 \
      "$scratch" apps/diagnostics/fuzz/corpus/$name >build-fuzz/findings/$name.log 2>&1; then
    echo "fuzz_$name found a fault after $(($(date +%s) - started))s:"; tail -n 40 build-fuzz/findings/$name.log
    status=1
  else
    printf 'clean for %ss: ' "$(($(date +%s) - started))"
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' build-fuzz/findings/$name.log | tr '\n' ' '; echo
  fi
  rm -rf "$scratch"
done
exit $status
