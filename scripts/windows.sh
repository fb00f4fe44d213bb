#!/usr/bin/env bash
# The Windows step of the test command (docs/windows.md): the Linux reference, the ten DLLs
# cross-built with MinGW-w64 (build-windows/plugins/) and the host built for the MSVC ABI,
# then the Windows tests under Wine in a Wine prefix made for this run. Prints what each stage
# cost.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${PQ_JOBS:-2}"
SECONDS=0
# The modules' output under Wine is compared with the Linux build of the same modules.
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target windows_reference
reference=$SECONDS
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
built=$SECONDS
rm -rf build-windows/wine-prefix # one Wine prefix per run, made by the first test that needs it
ctest --preset windows
echo "windows: Linux reference ${reference} s, DLLs and host $((built - reference)) s," \
    "tests under Wine $((SECONDS - built)) s"
