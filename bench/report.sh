#!/bin/sh
# Benchmark of the report step: makes realistic log text (1 GiB by default)
# in a temporary HOME, then times the whole program against `zip -6 -r -X`
# on the same files, alternating runs, and prints the median wall time and
# peak resident memory of each and their time ratio.
#
#   sh bench/report.sh [MiB of logs, default 1024] [runs, default 3]
#
# Needs a built program (scripts/run.sh or scripts/test.sh builds one),
# python3, zip and GNU time.
set -eu
cd "$(dirname "$0")/.."
mib=${1:-1024}
runs=${2:-3}
program=${KESTROW_DIAGNOSTICS:-build/apps/diagnostics/kestrow-diagnostics}
[ -x "$program" ] || program=build-test/apps/diagnostics/kestrow-diagnostics
[ -x "$program" ] || { echo "build the program first" >&2; exit 2; }
for tool in python3 zip /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install python3 zip time)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home=$work/home
logs=$home/.local/state/Kestrow
config=$home/.config/Kestrow
mkdir -p "$logs" "$config" "$home/Documents"
printf 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n' >"$home/.config/user-dirs.dirs"
echo '{}' >"$config/db.json"; echo '{}' >"$config/local.json"; echo 'mode=desktop' >"$config/kestrow.conf"
echo "making $mib MiB of log text ..."
python3 bench/make_logs.py "$logs" "$mib" 8
cp "$program" "$work/kestrow-diagnostics"

# Prints "seconds peak-KiB" of one run.
measure() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/time"
}

: >"$work/ours"; : >"$work/zip"
i=0
while [ "$i" -lt "$runs" ]; do
  measure env -i HOME="$home" PATH=/usr/bin:/bin "$work/kestrow-diagnostics" >>"$work/ours"
  rm -f "$work/ref.zip"
  measure sh -c "cd '$home' && exec zip -q -6 -r -X '$work/ref.zip' .local/state/Kestrow .config/Kestrow/db.json .config/Kestrow/local.json .config/Kestrow/kestrow.conf" >>"$work/zip"
  i=$((i + 1))
done
unzip -tqq "$home/Documents/kestrow-diagnostic.zip"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ours_t=$(cut -d' ' -f1 "$work/ours" | median); zip_t=$(cut -d' ' -f1 "$work/zip" | median)
ours_m=$(cut -d' ' -f2 "$work/ours" | sort -n | tail -n 1); zip_m=$(cut -d' ' -f2 "$work/zip" | sort -n | tail -n 1)
ours_size=$(stat -c %s "$home/Documents/kestrow-diagnostic.zip"); zip_size=$(stat -c %s "$work/ref.zip")
echo "runs: $runs each, $mib MiB of logs"
printf '%-22s %10s %14s %14s\n' "" "median s" "peak RSS KiB" "archive bytes"
printf '%-22s %10s %14s %14s\n' "kestrow-diagnostics" "$ours_t" "$ours_m" "$ours_size"
printf '%-22s %10s %14s %14s\n' "zip -6 -r -X" "$zip_t" "$zip_m" "$zip_size"
awk -v a="$ours_t" -v b="$zip_t" 'BEGIN { printf "time ratio (ours / zip): %.2f\n", a / b }'
