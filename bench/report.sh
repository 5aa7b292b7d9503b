#!/bin/sh
# Benchmark of the report step: the whole program against `zip -6 -r -X` on
# the same files, in alternating runs, on three data sets made in temporary
# HOMEs: realistic log text (1 GiB by default, in 8 files), 20,000 small log
# files of 4 KiB, and 256 MiB of random bytes (data that will not shrink).
# For each round it prints wall time, user+sys CPU time and peak resident
# memory of both and their ratios, then the medians, the load average
# before the set, and the archive sizes and their ratio. A run that fails, or whose own archive `unzip -tqq`
# rejects, stops the benchmark: it is an error, not a figure.
#
#   sh bench/report.sh [MiB of logs, default 1024] [rounds, default 3] [small files, default 20000] [MiB random, default 256]
#
# Needs a built program (scripts/run.sh or scripts/test.sh builds one; or
# KESTROW_DIAGNOSTICS=path), python3, zip, unzip and GNU time. Run it on an
# idle machine: other work hides what more cores give.
set -eu
cd "$(dirname "$0")/.."
mib=${1:-1024}
rounds=${2:-3}
small_files=${3:-20000}
random_mib=${4:-256}
program=${KESTROW_DIAGNOSTICS:-build/apps/diagnostics/kestrow-diagnostics}
[ -x "$program" ] || program=build-test/apps/diagnostics/kestrow-diagnostics
[ -x "$program" ] || { echo "build the program first" >&2; exit 2; }
for tool in python3 zip unzip /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install python3 zip unzip time)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/kestrow-diagnostics"

# make_home NAME KIB FILES: a HOME with the product's logs (none for 0 files) and settings.
make_home() {
  home=$work/$1
  mkdir -p "$home/.local/state/Kestrow" "$home/.config/Kestrow" "$home/Documents"
  printf 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n' >"$home/.config/user-dirs.dirs"
  echo '{}' >"$home/.config/Kestrow/db.json"; echo '{}' >"$home/.config/Kestrow/local.json"
  echo 'mode=desktop' >"$home/.config/Kestrow/kestrow.conf"
  [ "$3" -eq 0 ] || python3 bench/make_logs.py "$home/.local/state/Kestrow" "$2" "$3"
}

# measure OUT COMMAND...: appends "wall cpu peak-KiB" of one run to OUT; a failed run ends the benchmark.
measure() {
  out=$1; shift
  if ! /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >"$work/run.log" 2>&1; then
    echo "failed: $*" >&2; cat "$work/run.log" >&2; exit 1
  fi
  awk '{ printf "%.2f %.2f %d\n", $1, $2 + $3, $4 }' "$work/time" >>"$out"
}

ours() {
  archive=$1/Documents/kestrow-diagnostic.zip
  rm -f "$archive"
  measure "$work/ours" env -i HOME="$1" PATH=/usr/bin:/bin "$work/kestrow-diagnostics"
  unzip -tqq "$archive" || { echo "kestrow-diagnostics made a broken archive" >&2; exit 1; }
  stat -c %s "$archive" >"$work/ours.size"
}

reference() {
  rm -f "$work/ref.zip"
  measure "$work/zip" sh -c "cd '$1' && exec zip -q -6 -r -X '$work/ref.zip' .local/state/Kestrow .config/Kestrow/db.json .config/Kestrow/local.json .config/Kestrow/kestrow.conf"
  unzip -tqq "$work/ref.zip" || { echo "zip made a broken archive" >&2; exit 1; }
  stat -c %s "$work/ref.zip" >"$work/zip.size"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# bench TITLE HOME: alternating rounds, then the figures.
bench() {
  : >"$work/ours"; : >"$work/zip"
  i=0
  while [ "$i" -lt "$rounds" ]; do
    ours "$2"; reference "$2"
    i=$((i + 1))
  done
  echo "== $1: $rounds rounds, load before: $load"
  printf '%-6s %9s %9s %7s %9s %9s %7s %11s %11s\n' round "wall s" "zip s" ratio "cpu s" "zip cpu" ratio "RSS KiB" "zip RSS"
  paste -d' ' "$work/ours" "$work/zip" | awk '{ printf "%-6d %9.2f %9.2f %7.2f %9.2f %9.2f %7.2f %11d %11d\n", NR, $1, $4, $1 / $4, $2, $5, $2 / $5, $3, $6 }' |
    tee "$work/rounds"
  wall=$(awk '{ print $4 }' "$work/rounds" | median); cpu=$(awk '{ print $7 }' "$work/rounds" | median)
  rss=$(awk '{ print $8 }' "$work/rounds" | sort -n | tail -n 1)
  echo "median ratio (ours / zip): wall $wall, cpu $cpu; peak RSS $rss KiB"
  echo "archive bytes: kestrow-diagnostics $(cat "$work/ours.size"), zip $(cat "$work/zip.size")," \
    "ratio $(awk -v a="$(cat "$work/ours.size")" -v b="$(cat "$work/zip.size")" 'BEGIN { printf "%.4f", a / b }')"
}

echo "making $mib MiB of log text, $small_files small files and $random_mib MiB of random bytes ..."
make_home big $((mib * 1024)) 8
make_home small $((small_files * 4)) "$small_files"
make_home random 0 0
head -c $((random_mib * 1024 * 1024)) /dev/urandom >"$work/random/.local/state/Kestrow/random.bin"
load=$(cut -d' ' -f1-3 /proc/loadavg)
bench "$mib MiB of logs in 8 files" "$work/big"
load=$(cut -d' ' -f1-3 /proc/loadavg)
bench "$small_files files of 4 KiB" "$work/small"
load=$(cut -d' ' -f1-3 /proc/loadavg)
bench "$random_mib MiB of random bytes" "$work/random"
