#!/usr/bin/env bash
# Makes the NTFS image of a benchmark tree: mkntfs formats a sparse image
# (~3 KiB per object), ntfs-3g mounts it through FUSE, bench_populate writes
# the tree. Cached: IMAGE is remade only when the tree file, this script or
# the populate tool's source changed (IMAGE.stamp).
#
#   make_image.sh POPULATE TREE_FILE IMAGE
#
# Exit status 77: cannot be made here (no FUSE or NTFS tools).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
populate=${1:?usage: make_image.sh POPULATE TREE_FILE IMAGE}
tree=${2:?usage: make_image.sh POPULATE TREE_FILE IMAGE}
image=${3:?usage: make_image.sh POPULATE TREE_FILE IMAGE}

skip() { echo "make_image: $*" >&2; exit 77; }
for tool in mkntfs ntfs-3g fusermount3 mountpoint; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (tools/install-deps.sh)"
done
[ -c /dev/fuse ] || skip "no /dev/fuse"

stamp=$(cat "$tree" "$0" "$here/populate_tree.cpp" | sha256sum | cut -c1-32)
exec 9>"$image.lock"
flock 9
if [ -f "$image" ] && [ "$(cat "$image.stamp" 2>/dev/null)" = "$stamp" ]; then exit 0; fi
rm -f "$image" "$image.stamp"

objects=$(wc -l < "$tree")
size=$(( objects * 3 / 1024 + 64 ))M
tmp=$image.tmp
mnt=$(mktemp -d "${TMPDIR:-/tmp}/bench-ntfs.XXXXXX")
mount_pid=""
cleanup() {
  if mountpoint -q "$mnt"; then fusermount3 -u "$mnt" || true; fi
  if [ -n "$mount_pid" ]; then wait "$mount_pid" 2>/dev/null || true; fi
  rmdir "$mnt" 2>/dev/null || true
  rm -f "$tmp"
}
trap cleanup EXIT

rm -f "$tmp"
truncate -s "$size" "$tmp"
mkntfs -F -f -q -L bench "$tmp" >/dev/null 2>&1 || { echo "make_image: mkntfs failed" >&2; exit 1; }
log=$image.ntfs-3g.log
mount_volume() {
  ntfs-3g -o no_detach "$tmp" "$mnt" >> "$log" 2>&1 &
  mount_pid=$!
  # The mount can take many seconds while the disk is busy writing back (the
  # tree file just written, for one): wait as long as ntfs-3g lives.
  for _ in $(seq 1200); do
    mountpoint -q "$mnt" && return 0
    kill -0 "$mount_pid" 2>/dev/null || break
    sleep 0.05
  done
  cat "$log" >&2
  skip "ntfs-3g could not mount the image (FUSE unavailable?)"
}
unmount_volume() {
  # The unmount returns before ntfs-3g has written everything: wait for it.
  fusermount3 -u "$mnt"
  wait "$mount_pid"
  mount_pid=""
}

# ntfs-3g's built-in FUSE keeps a node for every name it has handed out, in
# hash chains of fixed width: creates slow down as the nodes pile up (from
# ~6k objects/s on a fresh mount to ~1.5k/s past a million) and 10M objects
# would take hours. So the tree goes in stretches, each on a fresh mount.
: > "$log"
stretch=${IMAGE_STRETCH:-250000}
echo "make_image: writing $objects objects into $image ($size sparse)" >&2
for (( first = 0; first < objects; first += stretch )); do
  mount_volume
  "$populate" "$mnt" "$tree" "$first" "$stretch" >&2
  unmount_volume
done
mv "$tmp" "$image"
echo "$stamp" > "$image.stamp"
