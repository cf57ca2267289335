#!/usr/bin/env bash
# The real Win32 volume backend against a stand-in of Windows' volume
# interface (app/win/volume_probe/). The stand-in's content comes from
# sources independent of the project's NTFS reader: sleuthkit's copy of the
# raw $MFT and its fls listing of ../shared/fixtures/real/win10-ptrn-disk.raw.gz;
# the untouched index is also compared with `lumidex list` of the same image
# from the Linux build.
#   tools/wine/e2e-volume-probe.sh BUILD_DIR
# Run by run-windows-tests.sh (which owns the prefix and its server).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e-lib.sh"
e2e_begin e2e-volume-probe "${1:-}"

image_gz="$here/../../../shared/fixtures/real/win10-ptrn-disk.raw.gz"
lumidex="$build/../linux/app/lumidex"
data="$build/volume-probe-data"
partition_sector=128  # the image's one NTFS partition (see the fixture's README)

for tool in icat fls; do
    command -v "$tool" >/dev/null || { echo "e2e-volume-probe: $tool (sleuthkit) is missing"; exit 1; }
done
[ -f "$image_gz" ] || { echo "e2e-volume-probe: no fixture $image_gz"; exit 1; }
[ -x "$lumidex" ] || { echo "e2e-volume-probe: no Linux build at $lumidex (make build)"; exit 1; }

# The data is made once per fixture and Linux command.
if [ ! -s "$data/lumidex-list.txt" ] || [ "$image_gz" -nt "$data/lumidex-list.txt" ] ||
   [ "$lumidex" -nt "$data/lumidex-list.txt" ]; then
    rm -rf "$data" && mkdir -p "$data" || exit 1
    raw="$data/disk.raw"
    trap 'rm -f "$raw"' EXIT
    gunzip -c "$image_gz" >"$raw" || exit 1
    dd if="$raw" of="$data/boot.bin" bs=512 skip=$partition_sector count=1 status=none || exit 1
    icat -o $partition_sector "$raw" 0 >"$data/mft.bin" || exit 1
    fls -o $partition_sector -r -p "$raw" >"$data/fls.txt" || exit 1
    "$lumidex" list --volume "C=$raw" >"$data/lumidex-list.tmp" || exit 1
    mv "$data/lumidex-list.tmp" "$data/lumidex-list.txt"
    rm -f "$raw"
fi

wine_run 240 ./lumidex-volume-probe.exe "Z:$data" 2>"$logs/e2e-volume-probe-stderr.log" | tr -d '\r' |
    tee "$logs/e2e-volume-probe-run.log"
check "the probe's verdict" "lumidex-volume-probe: ok" "$(tail -n 1 "$logs/e2e-volume-probe-run.log")"
e2e_finish
