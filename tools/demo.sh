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
