#!/usr/bin/env bash
# Makes the Debian package of a built tree with CPack, unpacks it into a scratch root and uses
# it from there as a user would: pqhost's version, its manual page, a bare library name, an
# installed example rendered without --plugins, and the installed libraries validated.
#   deb_install.sh <build dir> <version>
set -euo pipefail
build="$1"
version="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/packages" >"$scratch/cpack.log" ||
    { cat "$scratch/cpack.log"; fail "cpack"; }
deb="$scratch/packages/pq-modules_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb"
control="$(dpkg-deb --field "$deb")"
echo "$control"
grep -q "^Version: $version$" <<<"$control" || fail "the package's version is not $version"
# Dependencies read from what the binaries link: the C library and the host's libraries.
grep -Eq "^Depends: .*libc6 .*libsndfile1" <<<"$control" || fail "no dependencies from the binaries"

root="$scratch/root"
dpkg -x "$deb" "$root"
pqhost="$root/usr/bin/pqhost"
[ "$("$pqhost" --version | head -n 1)" = "pqhost $version" ] || fail "pqhost --version is not $version"
"$pqhost" --version | grep -q "^commit: ." || fail "pqhost --version does not name the commit"
modules=("$root"/usr/lib/pq-modules/*.so)
[ "${#modules[@]}" -eq 10 ] || fail "${#modules[@]} libraries installed, not 10"
grep -q '^\.TH PQHOST 1 .*"pqhost '"$version"'"' "$root/usr/share/man/man1/pqhost.1" || fail "no manual page"
grep -q 'pqhost render' "$root/usr/share/man/man1/pqhost.1" || fail "the manual page lacks the commands"
for doc in LICENSE CHANGELOG.md README.md; do
    [ -f "$root/usr/share/doc/pq-modules/$doc" ] || fail "no $doc"
done

# Nothing points pqhost at the libraries: it finds them through its own place.
unset PQ_PLUGIN_PATH
out="$scratch/out"
mkdir -p "$out"
cd "$out"
"$pqhost" info pq_ADSR3 | grep -q "^library: $root/usr/lib/pq-modules/pq_ADSR3.so$" ||
    fail "pqhost info pq_ADSR3 did not find the installed library"
"$pqhost" render "$root/usr/share/pq-modules/examples/demo.json" -o demo.wav
[ -s demo.wav ] && [ -s demo-editor.png ] || fail "the installed demo wrote no WAV or face"
"$pqhost" render "$root/usr/share/pq-modules/examples/earlier_editor.json" -o earlier.wav >/dev/null
"$pqhost" validate "${modules[@]}" --rounds 30 | tail -n 1 | grep -q "validated 10 libraries: 0 failed" ||
    fail "the installed libraries do not validate"
echo "installed package: pqhost $version, 10 libraries validated, demo rendered"
