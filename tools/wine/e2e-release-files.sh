#!/usr/bin/env bash
# Lumidex.exe as `make windows` ships it: stripped, with a version resource
# that carries the shared version, and LICENSE and the notices of the
# libraries compiled in beside it. Needs no Wine: it reads the files.
#   tools/wine/e2e-release-files.sh BUILD_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-lib.sh"
e2e_begin e2e-release-files "${1:-}"

exe=Lumidex.exe
version=$(sed -n 's/^#define LUMIDEX_VERSION "\(.*\)"$/\1/p' "$here/../../app/common/version.h")
check "the version is known" "yes" "$([ -n "$version" ] && echo yes || echo no)"
check_true "$exe is there" test -s "$exe"
# A stripped image has no symbol table.
check "symbols in $exe" "0" "$(x86_64-w64-mingw32-nm "$exe" 2>/dev/null | wc -l)"
# The resource's strings are UTF-16; the numbers follow the text.
resource=$(strings -e l "$exe")
for field in FileVersion ProductVersion ProductName LegalCopyright; do
    check_true "version resource holds $field" grep -qx "$field" <<<"$resource"
done
check "FileVersion" "$version" "$(grep -A1 -x FileVersion <<<"$resource" | tail -n 1)"
check_true "LICENSE beside the exe" cmp -s LICENSE "$here/../../LICENSE"
for library in "SQLite" "RE2" "UNICODE, INC. LICENSE AGREEMENT" "mingw-w64" "GCC Runtime Library Exception"; do
    check_true "notices name $library" grep -q "$library" THIRD-PARTY-NOTICES.txt
done
e2e_finish
