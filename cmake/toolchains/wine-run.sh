#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGUMENT...]
#
# Runs a Windows program under Wine in the prefix PREFIX, making it on first
# use. Mono and Gecko are switched off, so that Wine never stops to offer
# their installation; the first of the tests that start at once makes the
# prefix while the others wait for it.
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG="${WINEDEBUG:--all}"
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  # shellcheck disable=SC2016 # the inner shell expands it
  flock "$prefix.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wineboot --init >/dev/null 2>&1'
fi
exec wine "$@"
