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
search() {
  echo
  printf '$ lumidex search --volume C=demo.img'
  printf ' %q' "$@"
  echo
  "$lumidex" search --volume "C=$image" "$@"
}
search readme                 # one word, letter case folded
search --case ReadMe          # case matters
search report                 # a word anywhere in the name
search 报告                   # a Chinese word
search '*.dll' --count        # every file with extension dll: the two counts
search 'w*.exe'               # a wildcard word and an extension part
search '??????.txt'           # exactly six characters, extension txt
search --folders system       # folders only
search win ini                # two words, both must occur in the name
search win.ini                # the name part win among files with extension ini

# The index saved and loaded again, as the program does at its end and its
# next start: scan once with --db, then search the saved pair without
# scanning. The image has no change journal of its own, so each run gives it
# a new one and the saved index counts as stale (kept: there is no window to
# ask); on a volume whose journal lives on it loads as current.
db="$build/demo-index"
rm -rf "$db"
echo
echo '$ lumidex scan --volume C=demo.img --db demo-index'
"$lumidex" scan --volume "C=$image" --db "$db"
echo
echo '$ lumidex load --db demo-index'
"$lumidex" load --db "$db"
echo
echo '$ lumidex search --db demo-index report'
"$lumidex" search --db "$db" report

# The same image in the real window, under Wine (a screenshot when there is
# no display).
windows_build="$(dirname "$build")/windows"
if [ -x "$windows_build/bin/Lumidex.exe" ] && command -v wine >/dev/null; then
  echo
  bash "$here/wine/demo-window.sh" "$windows_build" "$image"
fi
