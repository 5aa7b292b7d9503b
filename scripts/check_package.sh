#!/bin/sh
# Builds the Debian package and checks it without installing it: its
# dependencies name the libraries the programs link, its files are where
# Debian puts them, and the packed programs run.
set -eu
cd "$(dirname "$0")/.."
sh scripts/package.sh >/dev/null
deb=$(ls build-package/kestrow-diagnostics_*.deb | head -n 1)
depends=$(dpkg-deb -f "$deb" Depends)
echo "$deb: Depends: $depends"
fail=0
for lib in libcurl4 libspdlog1.10 zlib1g libdeflate0 libc6; do
  case "$depends" in *"$lib"*) ;; *) echo "missing dependency: $lib"; fail=1 ;; esac
done
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/kestrow-diagnostics ./usr/bin/platform-stub ./usr/share/man/man1/kestrow-diagnostics.1; do
  echo "$contents" | grep -q " $f" || { echo "missing file: $f"; fail=1; }
done
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
home=$root/home; mkdir -p "$home"
out=$(env -i HOME="$home" PATH=/usr/bin:/bin "$root/usr/bin/kestrow-diagnostics")
echo "$out" | tail -n 1 | grep -qx "Diagnostic finished" || { echo "packed kestrow-diagnostics did not finish:"; echo "$out"; fail=1; }
if "$root/usr/bin/platform-stub" 2>/dev/null; then echo "packed platform-stub exited 0"; fail=1; fi
[ "$fail" -eq 0 ] && echo "package ok"
exit $fail
