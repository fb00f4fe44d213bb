#!/usr/bin/env bash
# Makes the Wine prefix the Windows tests run in (64-bit, Mono and Gecko left out), once: an
# existing prefix is kept (scripts/windows.sh removes it so that each run of the test command
# makes its own). Prints how long the first start of Wine took.
#   wine_prefix.sh <prefix>
set -euo pipefail
export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
if [ -f "$WINEPREFIX/system.reg" ]; then
    echo "Wine prefix $WINEPREFIX kept"
    exit 0
fi
start=$(date +%s%N)
wineboot --init
wineserver --wait
echo "Wine prefix $WINEPREFIX made in $(((($(date +%s%N) - start) / 1000000))) ms"
