#!/usr/bin/env bash
# The Windows step of the test command (docs/windows.md): the Linux reference, the ten DLLs
# cross-built with MinGW-w64 (build-windows/plugins/) and the host built for the MSVC ABI,
# then the Windows tests under Wine in a Wine prefix made for this run. Prints what each stage
# cost.
#   bash scripts/windows.sh [release.zip]
# With a release zip (scripts/release.sh), the tests check and run the zip's DLLs instead of
# the build's.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${PQ_JOBS:-2}"
dlls=""
if [ $# -gt 0 ]; then
    zip="$(realpath "$1")"
    unpacked="$PWD/build-windows/release-zip"
    rm -rf "$unpacked"
    mkdir -p "$unpacked"
    (cd "$unpacked" && cmake -E tar xf "$zip")
    dlls="$(dirname "$(find "$unpacked" -name pq_Modules.dll | head -n 1)")"
    [ -f "$dlls/pq_Modules.dll" ] || { echo "windows: no DLLs in $zip" >&2; exit 1; }
    echo "windows: testing the DLLs of $zip"
fi
SECONDS=0
# The modules' output under Wine is compared with the Linux build of the same modules.
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target windows_reference
reference=$SECONDS
cmake --preset windows -DPQ_TEST_DLL_DIR="${dlls:-$PWD/build-windows/plugins}" >/dev/null
if [ -n "$dlls" ]; then
    cmake --build --preset windows -j "$jobs" --target pq_msvc_host_only
else
    cmake --build --preset windows -j "$jobs"
fi
built=$SECONDS
rm -rf build-windows/wine-prefix # one Wine prefix per run, made by the first test that needs it
ctest --preset windows
echo "windows: Linux reference ${reference} s, DLLs and host $((built - reference)) s," \
    "tests under Wine $((SECONDS - built)) s"
