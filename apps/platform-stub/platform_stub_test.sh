#!/bin/sh
# Runs platform-stub with and without arguments: one line on standard error,
# nothing on standard output, exit status 1.
set -u
stub=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
for args in "" "--help" "a b c"; do
  # shellcheck disable=SC2086
  "$stub" $args >"$dir/out" 2>"$dir/err"
  status=$?
  printf 'This platform is not supported\n' >"$dir/want"
  if [ "$status" -ne 1 ]; then echo "args '$args': status $status, want 1"; fail=1; fi
  if [ -s "$dir/out" ]; then echo "args '$args': standard output not empty"; fail=1; fi
  if ! cmp -s "$dir/err" "$dir/want"; then echo "args '$args': standard error differs:"; od -c "$dir/err"; fail=1; fi
done
exit $fail
