#!/usr/bin/env bash
# The program's main job on built-in data; grows as the index grows.
set -euo pipefail
build=${1:-build/linux}
here=$(cd "$(dirname "$0")" && pwd)
lumidex="$build/app/lumidex"

"$lumidex" demo

# Scan the demo NTFS image as drive C: and search it as the window would:
# folders first, then files, each in the program's name order.
image="$build/fixtures/demo.img"
mkdir -p "$build/fixtures"
status=0
NTFS_POPULATE="$build/tools/ntfs_populate" bash "$here/fixtures/make_ntfs_image.sh" demo "$image" >/dev/null 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "demo: no demo NTFS image (make_ntfs_image.sh exit $status); the search examples are skipped"
  [ "$status" -eq 77 ] && exit 0
  exit "$status"
fi
# Index the demo image once as drive C:, then search the saved index as the
# window would: folders first, then files, each in the program's name
# order. The index goes to a cache folder of the demo's own.
export XDG_CACHE_HOME="$(cd "$build" && pwd)/demo-cache"
rm -rf "$XDG_CACHE_HOME"
echo
echo '$ lumidex index --volume C=demo.img'
"$lumidex" index --volume "C=$image"
search() {
  echo
  printf '$ lumidex search'
  printf ' %q' "$@"
  echo
  "$lumidex" search "$@" || echo "(exit status $?)"
}
search readme                 # one word, letter case folded; stderr tells how the index was had
search --case ReadMe          # case matters
search report                 # a word anywhere in the name
search 报告                   # a Chinese word
search '*.dll' --count        # every file with extension dll: the two counts
search -n 3 'w*.exe'          # a wildcard word and an extension part, the first three
search '??????.txt'           # exactly six characters, extension txt
search --folders system       # folders only
search --json win.ini         # one JSON object a line
search no-such-name           # nothing matched: exit status 1, as grep's

# The same image in the real window, under Wine (a screenshot when there is
# no display).
windows_build="$(dirname "$build")/windows"
if [ -x "$windows_build/bin/Lumidex.exe" ] && command -v wine >/dev/null; then
  echo
  bash "$here/wine/demo-window.sh" "$windows_build" "$image"
fi
