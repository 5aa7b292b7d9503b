#!/bin/sh
# Checks the Debian package as a maintainer would: two builds from two clones
# of the same commit are bit-identical; lintian --pedantic finds no error or
# warning; hardening-check (devscripts) says "yes" to every protection of
# kestrow-diagnostics (or, where it cannot see, the objects show the flags
# took), and both programs are PIE with full RELRO; the files are where
# Debian puts them; and it installs, runs, and purges without leaving a file
# behind.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh --package >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
problem() { echo "package check: $*"; fail=1; }

# Two clones in two different places, the same commit.
for side in a b; do
  git clone --quiet . "$work/$side/kestrow-diagnostics"
  (cd "$work/$side/kestrow-diagnostics" && sh scripts/package.sh >"$work/$side.log" 2>&1) ||
    { cat "$work/$side.log"; echo "package build failed"; exit 1; }
done
deb=$(ls "$work"/a/kestrow-diagnostics/build-package/kestrow-diagnostics_*_amd64.deb)
for f in "$work"/a/kestrow-diagnostics/build-package/*.deb; do
  cmp -s "$f" "$work/b/kestrow-diagnostics/build-package/$(basename "$f")" || problem "not reproducible: $(basename "$f")"
done

lintian --pedantic --fail-on error,warning --allow-root "$work"/a/kestrow-diagnostics/build-package/*.changes ||
  problem "lintian"

depends=$(dpkg-deb -f "$deb" Depends)
echo "$(basename "$deb"): Depends: $depends"
# Names as both releases spell them (libcurl4 and libcurl4t64, libspdlog1.10-fmt9 and libspdlog1.15).
for lib in libc6 libcurl4 libdeflate0 libspdlog1. zlib1g; do
  case "$depends" in *"$lib"*) ;; *) problem "missing dependency: $lib" ;; esac
done
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/kestrow-diagnostics ./usr/libexec/kestrow-diagnostics/platform-stub \
    ./usr/share/man/man1/kestrow-diagnostics.1.gz ./usr/share/doc/kestrow-diagnostics/copyright \
    ./usr/share/doc/kestrow-diagnostics/changelog.gz; do
  echo "$contents" | grep -q " $f\$" || problem "missing file: $f"
done
echo "$contents" | grep -q " ./usr/bin/platform-stub\$" && problem "platform-stub is on the PATH"

root=$work/unpacked
dpkg-deb -x "$deb" "$root"
for program in "$root/usr/bin/kestrow-diagnostics" "$root/usr/libexec/kestrow-diagnostics/platform-stub"; do
  name=$(basename "$program")
  readelf -h "$program" | grep -q 'Type:.*DYN' || problem "$name is not PIE"
  readelf -lW "$program" | grep -q GNU_RELRO || problem "$name has no RELRO"
  readelf -dW "$program" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || problem "$name is not BIND_NOW"
done
# hardening-check is the judge: every line but the first (the file name) must
# say yes, with two exceptions that it cannot see past, each then checked on
# the objects the program is linked from:
# - the linker marks a program as built for control-flow protection (IBT,
#   SHSTK) only when every object in it is, and Debian 12's C library startup
#   files (Scrt1.o, crti.o, crtn.o) are not: each object of ours must be;
# - stack-clash probes appear only in functions with a frame larger than a
#   page, and the program may have none: each object of ours must have been
#   compiled with -fstack-clash-protection (its debug information says).
hardening=$(hardening-check "$root/usr/bin/kestrow-diagnostics" 2>&1) || true
echo "$hardening"
objects=$(find "$work"/a/kestrow-diagnostics/build-package/src/obj-* -name '*.o')
[ -n "$objects" ] || problem "no object files to check"
unmarked_startup=""
for crt in Scrt1.o crti.o crtn.o; do
  readelf -n "$(gcc -print-file-name="$crt")" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK' ||
    unmarked_startup="$unmarked_startup $crt"
done
echo "$hardening" | tail -n +2 | while IFS= read -r line; do
  case "$line" in
    *": yes"*) ;;
    " Control flow integrity: no, not found!")
      [ -n "$unmarked_startup" ] || { echo "package check: $line"; exit 1; }
      echo "  (the C library's startup files$unmarked_startup are not marked; each object of ours must be)"
      for o in $objects; do
        readelf -n "$o" | grep -q 'x86 feature: IBT, SHSTK' || { echo "package check: no IBT, SHSTK: $o"; exit 1; }
      done ;;
    " Stack clash protection: unknown, no -fstack-clash-protection instructions found")
      echo "  (no frame larger than a page to probe; each object of ours must be built with the flag)"
      for o in $objects; do
        readelf --debug-dump=info "$o" | grep -m1 DW_AT_producer | grep -q -- -fstack-clash-protection ||
          { echo "package check: built without -fstack-clash-protection: $o"; exit 1; }
      done ;;
    " Branch Protection: no, not found!")
      # BTI and PAC are AArch64's; Debian 13's hardening-check asks on every architecture.
      [ "$(dpkg --print-architecture)" != arm64 ] || { echo "package check: $line"; exit 1; }
      echo "  (branch protection is AArch64's; this is $(dpkg --print-architecture))" ;;
    *) echo "package check: hardening-check: $line"; exit 1 ;;
  esac
done || fail=1
[ "$(echo "$hardening" | tail -n +2 | grep -c ':')" -ge 7 ] || problem "hardening-check: fewer protections checked than expected"

# Install, run, purge: nothing of the package stays.
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null || problem "apt-get install"
home=$work/home; mkdir -p "$home"
out=$(env -i HOME="$home" PATH=/usr/bin:/bin kestrow-diagnostics) || true
echo "$out" | tail -n 1 | grep -qx "Diagnostic finished" || { echo "$out"; problem "installed program did not finish"; }
if /usr/libexec/kestrow-diagnostics/platform-stub 2>/dev/null; then problem "platform-stub exited 0"; fi
man -w kestrow-diagnostics >/dev/null 2>&1 || problem "man page not found"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kestrow-diagnostics >/dev/null || problem "apt-get purge"
dpkg-query -W -f='${Status}' kestrow-diagnostics 2>/dev/null | grep -q "installed" && problem "still installed"
for f in $(echo "$contents" | awk '$1 !~ /^d/ { print $NF }' | sed 's|^\.||'); do
  [ -e "$f" ] && problem "left behind: $f"
done
[ -d /usr/libexec/kestrow-diagnostics ] && problem "left behind: /usr/libexec/kestrow-diagnostics"
[ -d /usr/share/doc/kestrow-diagnostics ] && problem "left behind: /usr/share/doc/kestrow-diagnostics"

[ "$fail" -eq 0 ] && echo "package ok: reproducible, lintian-clean, hardened, installs and purges cleanly"
exit $fail
