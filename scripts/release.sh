#!/usr/bin/env bash
# Makes the release packages of the last commit in dist/:
#   pq-modules-<version>-windows-x64.zip     the ten DLLs, the install guide, licence, change log
#   pq-modules-<version>-linux-x86_64.tar.gz the libraries, pqhost, its manual page, examples, docs
#   pq-modules_<version>_amd64.deb           the same as a Debian package
# The commit is exported into dist/work/src (so nothing uncommitted or ignored takes part) and
# built there from scratch, for Linux and with the MinGW-w64 cross compiler for Windows.
# Two runs give the same bytes: times come from the last commit (SOURCE_DATE_EPOCH), CPack
# stages the files with fixed times and modes (cmake/release/normalise.cmake), packs the zip
# and the tar.gz in sorted order (cmake/release/sorted_archive.cmake) under a fixed owner
# (root, or fakeroot), and no build path reaches a binary (PQ_REPRODUCIBLE: -ffile-prefix-map).
# PQ_JOBS sets the build's parallel jobs (2); the compiler cache is used where installed,
# unless PQ_RELEASE_NO_CCACHE=1.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="${PQ_JOBS:-2}"
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "release: uncommitted changes are not released; the last commit is built" >&2
fi
export SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"
export TZ=UTC LC_ALL=C.UTF-8
umask 022
work="$PWD/dist/work"
rm -rf "$work"
mkdir -p "$work/src"
git archive --format=tar HEAD | tar -x -C "$work/src"
# The compiler cache, where installed, with the folder of each compile in its key and the
# paths left as they are (no base folder): an object it gives back is then the one this
# folder's compile makes, debug information (and so the build id) included.
unset CCACHE_BASEDIR CCACHE_NOHASHDIR CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER
if command -v ccache >/dev/null && [ -z "${PQ_RELEASE_NO_CCACHE:-}" ]; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_HASHDIR=1
fi
# The owner of every packed file is root, whoever runs the script.
as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(fakeroot)
SECONDS=0
# The exported tree is no checkout: pqhost --version is told the commit it was exported from.
cmake -S "$work/src" -B "$work/linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPQ_BUILD_TESTS=OFF -DPQ_BUILD_BENCH=OFF -DPQ_REPRODUCIBLE=ON \
    -DPQ_COMMIT="$(git describe --tags --always --abbrev=12)" >/dev/null
cmake --build "$work/linux" -j "$jobs"
"${as_root[@]}" cpack --config "$work/linux/CPackConfig.cmake" -B "$work/linux/packages" >/dev/null
linux=$SECONDS
cmake -S "$work/src" -B "$work/windows" -G Ninja --toolchain "$work/src/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPQ_BUILD_TESTS=OFF -DPQ_REPRODUCIBLE=ON >/dev/null
cmake --build "$work/windows" -j "$jobs"
"${as_root[@]}" cpack --config "$work/windows/CPackConfig.cmake" -B "$work/windows/packages" >/dev/null
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/linux/CMakeCache.txt")"
packages=("pq-modules-$version-windows-x64.zip" "pq-modules-$version-linux-x86_64.tar.gz"
    "pq-modules_${version}_amd64.deb")
for p in "${packages[@]}"; do
    rm -f "dist/$p"
    find "$work/linux/packages" "$work/windows/packages" -maxdepth 1 -name "$p" -exec cp {} dist/ \;
    [ -f "dist/$p" ] || { echo "release: $p was not made" >&2; exit 1; }
done
(cd dist && sha256sum "${packages[@]}" >"pq-modules-$version.sha256")
echo "release $version of $(git rev-parse --short HEAD): Linux ${linux} s, Windows $((SECONDS - linux)) s"
cat "dist/pq-modules-$version.sha256"
