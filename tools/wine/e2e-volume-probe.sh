#!/usr/bin/env bash
# The real Win32 volume backend against a stand-in of Windows' volume
# interface (app/win/tests/volume_probe/). The stand-in's content comes from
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

# slice IMAGE NAME [SECTOR]: what the stand-in reads of one NTFS volume,
# taken out by sleuthkit: the boot sector, the raw $MFT and the fls listing,
# and `lumidex list` of the same image for the untouched index.
slice() {
    local image=$1 name=$2 sector=${3:-0}
    dd if="$image" of="$data/$name-boot.bin" bs=512 skip="$sector" count=1 status=none &&
        icat -o "$sector" "$image" 0 >"$data/$name-mft.bin" &&
        fls -o "$sector" -r -p "$image" >"$data/$name-fls.txt" &&
        "$lumidex" list --volume "C=$image" >"$data/$name-list.txt"
}

# A volume record of the details image whose unnamed $DATA starts in an
# extension record, with its size, as istat shows them: "RECNO SIZE".
moved_data() {
    local image=$1 manifest=$2 record
    for record in $(awk -F'\t' '$2 == "ext-candidate" { print $1 }' "$manifest"); do
        istat "$image" "$record" | awk -v rec="$record" '
            /^Type: 128-[0-9]+ \tMFT Entry: / && first == "" { first = $5 }
            /^Type: \$DATA \(128-/ && /Name: N\/A/ && size == "" { for (i = 1; i < NF; i++) if ($i == "size:") size = $(i + 1) }
            END { if (first != "" && first != rec && size != "") print rec, size }'
    done
}

# The data is made once per fixture, tool and Linux command.
stamp="$data/made"
if [ ! -f "$stamp" ] || [ "$image_gz" -nt "$stamp" ] || [ "$lumidex" -nt "$stamp" ] || [ "$0" -nt "$stamp" ] ||
   [ "$here/../fixtures/make_ntfs_image.sh" -nt "$stamp" ]; then
    rm -rf "$data" && mkdir -p "$data" || exit 1
    raw="$data/disk.raw"
    trap 'rm -f "$raw"' EXIT
    gunzip -c "$image_gz" >"$raw" && slice "$raw" win10 "$partition_sector" || exit 1
    rm -f "$raw"
    # Generated images need FUSE and root; without them their scenarios are
    # reported as not run.
    if bash "$here/../fixtures/make_ntfs_image.sh" bulk:9000 "$data/bulk.img" >"$logs/e2e-volume-probe-make.log" 2>&1; then
        slice "$data/bulk.img" bulk || exit 1
        rm -f "$data/bulk.img"
    fi
    if python3 "$here/../../filters/tests/make_details_fixture.py" "$data/details.img" "$data/details.manifest" \
        >>"$logs/e2e-volume-probe-make.log" 2>&1; then
        slice "$data/details.img" details && moved_data "$data/details.img" "$data/details.manifest" \
            >"$data/details-moved.txt" || exit 1
    fi
    touch "$stamp"
fi

# Wine's desktop process comes with the first program that needs one and
# lives as long as its display: started without one, it leaves the next
# scripts' windows off their screens. The probe gets an X server too.
unset DISPLAY
xvfb_start || exit 1
trap xvfb_stop EXIT
wine_run 240 ./lumidex-volume-probe.exe "Z:$data" 2>"$logs/e2e-volume-probe-stderr.log" | tr -d '\r' |
    tee "$logs/e2e-volume-probe-run.log"
check "the probe's verdict" "lumidex-volume-probe: ok" "$(tail -n 1 "$logs/e2e-volume-probe-run.log")"
e2e_finish
