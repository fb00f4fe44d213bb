#!/usr/bin/env bash
# Checks the ten Windows DLLs from their files, as a host built with MSVC needs them:
#   PE32+ x86-64, MP_GetFactory the only export, only system DLLs imported (objdump -p),
#   no section left of the description's (a stripped PE would keep "pq_plugi"), and the
#   descriptions as the language-neutral RCDATA resource PQ_PLUGIN_XML (llvm-readobj); user32's
#   GetKeyState imported only by the libraries whose modules read Shift (the wave editors); and
#   the version resource naming the project's version (the file's properties on Windows).
#   check_dlls.sh <plugin dir> <objdump> <llvm-readobj> <version>
set -uo pipefail
dir="$1"
objdump="${2:-x86_64-w64-mingw32-objdump}"
readobj="${3:-llvm-readobj-14}"
version="${4:-}"
allowed="KERNEL32.dll msvcrt.dll USER32.dll GDI32.dll gdiplus.dll"
readsShift="pq_Modules pq_waveEditor"
failures=0
fail() {
    echo "$1: $2"
    failures=$((failures + 1))
}
for name in pq_Modules pq_ADSR3 pq_ArrayLFO pq_ArrayOsc pq_Tuner pq_BoolText pq_DoubleClickReset \
    pq_FloatResetX2 pq_TextRectangle pq_waveEditor; do
    dll="$dir/$name.dll"
    if [ ! -f "$dll" ]; then
        fail "$name" "no $dll"
        continue
    fi
    headers=$("$objdump" -p "$dll")
    grep -q "file format pei-x86-64" <<<"$headers" || fail "$name" "not a PE x86-64 file"
    grep -Eq "^Magic[[:space:]]+020b" <<<"$headers" || fail "$name" "not PE32+"
    # The export names: the entries after "[Ordinal/Name Pointer] Table".
    exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {on = 0} on {print $NF}' \
        <<<"$headers")
    [ "$exports" = "MP_GetFactory" ] || fail "$name" "exports '$(echo $exports)', not MP_GetFactory alone"
    for imported in $(awk '/DLL Name:/ {print $3}' <<<"$headers"); do
        case " $allowed " in
        *" $imported "*) ;;
        *) fail "$name" "imports $imported (users have no such DLL)" ;;
        esac
    done
    keyState=no
    grep -Eq "[[:space:]]GetKeyState$" <<<"$headers" && keyState=yes
    case " $readsShift " in
    *" $name "*) [ "$keyState" = yes ] || fail "$name" "does not import GetKeyState, yet reads Shift" ;;
    *) [ "$keyState" = no ] || fail "$name" "imports GetKeyState, yet no module of it reads Shift" ;;
    esac
    "$objdump" -h "$dll" | grep -q "pq_plugi" && fail "$name" "keeps a section pq_plugi…"
    resources=$("$readobj" --coff-resources "$dll")
    grep -q "Type: RCDATA (ID 10)" <<<"$resources" &&
        grep -q "Name: PQ_PLUGIN_XML" <<<"$resources" &&
        grep -q "Language: (ID 0)" <<<"$resources" ||
        fail "$name" "no language-neutral RCDATA resource PQ_PLUGIN_XML"
    grep -q '<Module identifier=' <<<"$(strings -n 8 "$dll")" || fail "$name" "no description documents"
    if [ -n "$version" ]; then
        # The version resource's texts are UTF-16: FileVersion and ProductVersion.
        grep -q "Type: VERSIONINFO (ID 16)" <<<"$resources" &&
            [ "$(strings -e l "$dll" | grep -cx "$version")" -ge 2 ] ||
            fail "$name" "no version resource of $version"
    fi
done
[ "$failures" -eq 0 ] && echo "10 DLLs: one export, system imports only (GetKeyState where Shift is read), descriptions as RCDATA${version:+, version $version}"
exit $((failures != 0))
