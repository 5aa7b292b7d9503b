#!/bin/sh
# What collecting system.txt and journal.txt adds to a run: the program
# against a build without them (REFERENCE, e.g. one from the commit before),
# in alternating runs on one small HOME, with GNU time. Prints the median
# wall and CPU (user+sys) seconds of each and their difference, and the load
# average before and after.
#
#   sh bench/facts.sh REFERENCE [rounds, default 21]
#
# Needs a built program (KESTROW_DIAGNOSTICS=path, else build-test's), python3
# and /usr/bin/time. The machine's own systemctl and journalctl are asked, as
# a user's run asks them.
set -eu
cd "$(dirname "$0")/.."
reference=${1:?usage: sh bench/facts.sh REFERENCE [rounds]}
rounds=${2:-21}
program=${KESTROW_DIAGNOSTICS:-build-test/apps/diagnostics/kestrow-diagnostics}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home=$work/home
mkdir -p "$home/Documents" "$home/.config/Kestrow" "$home/.local/state/Kestrow"
printf 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n' >"$home/.config/user-dirs.dirs"
echo '{}' >"$home/.config/Kestrow/db.json"
python3 bench/make_logs.py "$home/.local/state/Kestrow" 256 4
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
i=0
while [ "$i" -lt "$rounds" ]; do
  for which in new reference; do
    bin=$program; [ "$which" = reference ] && bin=$reference
    /usr/bin/time -f "$which %e %U %S" -a -o "$work/times" env -i HOME="$home" PATH=/usr/bin:/bin "$bin" >/dev/null
  done
  i=$((i + 1))
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$work/times" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1]) if l[:3] in ("new", "ref")]
med = {}
for which in ("new", "reference"):
    r = [x for x in rows if x[0] == which]
    med[which] = (statistics.median(float(x[1]) for x in r), statistics.median(float(x[2]) + float(x[3]) for x in r))
    print("%-9s median wall %.3f s, cpu %.3f s (%d runs)" % (which, med[which][0], med[which][1], len(r)))
print("added: wall %+.3f s, cpu %+.3f s" % (med["new"][0] - med["reference"][0], med["new"][1] - med["reference"][1]))
PY
