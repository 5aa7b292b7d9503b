#!/bin/sh
# Builds kestrow-diagnostics and runs the quick test suite on Debian 13
# ("trixie") as well: in a fresh minbase chroot made with debootstrap from
# this machine's own Debian mirror, with a copy of the repository and of
# ../shared beside it. Needs root. Whatever happens, everything mounted is
# unmounted and the chroot removed.
#
# The chroot is bind-mounted onto itself, so that the suite's unshare can
# make its network, PID and mount namespaces inside it, and gets /proc,
# /dev (with /dev/pts for the terminal tests) and /sys.
set -eu
cd "$(dirname "$0")/.."
repo=$(pwd)
[ "$(id -u)" -eq 0 ] || { echo "test_trixie.sh: needs root (debootstrap, mount, chroot)" >&2; exit 2; }

started=$(date +%s)
elapsed() { echo "test_trixie.sh: $1 after $(( $(date +%s) - started )) s"; }

if ! command -v debootstrap >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi

# The Debian archive that this machine's apt reads its own release from.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
  awk -v suite="$codename" '$1 == "deb" {
      i = 2
      if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
      if ($(i + 1) == suite) { print $i; exit }
    }')
if [ -z "$mirror" ]; then
  mirror=$(for f in /etc/apt/sources.list.d/*.sources; do [ -e "$f" ] && { cat "$f"; echo; }; done |
    awk -v suite="$codename" 'BEGIN { RS = "" } {
        n = split($0, lines, "\n"); uris = ""; deb = 0; ours = 0
        for (k = 1; k <= n; k++) {
          line = lines[k]
          if (line ~ /^Types:/ && line ~ /[ \t]deb([ \t]|$)/) deb = 1
          if (line ~ /^URIs:/) { sub(/^URIs:[ \t]*/, "", line); uris = line }
          if (line ~ /^Suites:/) { m = split(line, s, /[ \t]+/); for (j = 2; j <= m; j++) if (s[j] == suite) ours = 1 }
        }
        if (deb && ours && uris != "") { split(uris, u, /[ \t]+/); print u[1]; exit }
      }')
fi
[ -n "$mirror" ] || { echo "test_trixie.sh: no Debian mirror for $codename in /etc/apt/sources.list*" >&2; exit 1; }

root=$(mktemp -d /var/tmp/kestrow-trixie.XXXXXX)
chmod 0755 "$root"  # its / for every user of the chroot, _apt and the tests' own among them
cleanup() {
  status=$?
  trap - EXIT INT TERM HUP
  rm -f "$root.log"
  # Submounts first (umount -R); a busy one is detached all the same.
  if findmnt -R "$root" >/dev/null 2>&1; then
    umount -R "$root" 2>/dev/null || umount -R -l "$root" 2>/dev/null || true
  fi
  if findmnt -R "$root" >/dev/null 2>&1 || grep -q " $root[/ ]" /proc/self/mounts; then
    echo "test_trixie.sh: $root is still mounted: left in place" >&2
  else
    rm -rf --one-file-system "$root"
  fi
  elapsed "ended with status $status"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

echo "test_trixie.sh: debootstrap --variant=minbase trixie from $mirror"
debootstrap --variant=minbase trixie "$root" "$mirror" >"$root.log" 2>&1 ||
  { tail -20 "$root.log"; echo "test_trixie.sh: debootstrap failed" >&2; exit 1; }
rm -f "$root.log"
elapsed "chroot made"

mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
mount --rbind /sys "$root/sys"
mount --make-rslave "$root/sys"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# The repository's files as they are (committed or not), and ../shared beside it.
mkdir -p "$root/src/kestrow-diagnostics"
if [ -d .git ] || git rev-parse --git-dir >/dev/null 2>&1; then
  git ls-files -z | tar --null -T - -cf - | tar -C "$root/src/kestrow-diagnostics" -xf -
else
  tar --exclude='./build*' -cf - . | tar -C "$root/src/kestrow-diagnostics" -xf -
fi
# Its content, whether ../shared is a directory or a link to one.
if [ -d "$repo/../shared" ]; then mkdir -p "$root/src/shared" && cp -a "$repo/../shared/." "$root/src/shared/"; fi

# The machine's environment stays outside: only what the suite reads.
chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/root LANG=C.UTF-8 ${CI:+CI="$CI"} \
  sh -c 'cd /src/kestrow-diagnostics && grep PRETTY_NAME /etc/os-release && sh scripts/test.sh --quick'
elapsed "quick suite passed on Debian 13"
