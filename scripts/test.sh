#!/usr/bin/env bash
# Runs each fuzz target briefly, then builds and runs every test, in the normal build (which
# also builds the benchmarks; they are not run here, their figures need a quiet machine) and
# under the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="${PQ_JOBS:-2}"
# A compiler cache, where one is installed, keeps rebuilds of unchanged sources cheap; paths are
# taken relative to the checkout, so any clone of it shares the cache.
if command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
# Each fuzz target runs briefly on its seeds (the long runs are in docs/reliability.md).
if command -v clang++-14 >/dev/null; then
    echo "== fuzz =="
    bash scripts/fuzz.sh "${PQ_FUZZ_SECONDS:-6}"
fi
for preset in default asan; do
    echo "== ${preset} build =="
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done
# The Windows DLLs, cross-built with MinGW-w64 and proven under Wine by a host built for the
# MSVC ABI (docs/windows.md); skipped where the toolchain or Wine is missing.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
    echo "== windows =="
    bash scripts/windows.sh
else
    echo "== windows: skipped (no MinGW-w64 g++ or Wine; bash scripts/setup.sh installs them) =="
fi
