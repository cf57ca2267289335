#!/usr/bin/env bash
# Puts RE2's sources into DEST for the Windows build, which has no system
# RE2 to link. They come from Debian's source package re2 20220601+dfsg-1,
# the same version as the native libre2-dev, so both builds run one engine.
# Debian strips RE2's generated Unicode tables from its source; the
# package's own patch and RE2's generators remake them from Debian's
# unicode-data. Nothing of RE2 is committed.
#
#   tools/fetch-re2.sh DEST
#
# Idempotent and cheap when done: DEST is left alone when it holds the
# prepared sources of the pinned tarballs; the tarballs are kept in
# build/deps/ and checked against their pinned SHA-256 before use, so a
# changed package is refused rather than compiled. The machine's apt
# configuration is not touched: the source index lives in build/deps/.
set -euo pipefail

dest=${1:?usage: fetch-re2.sh DEST}
version=20220601+dfsg-1
orig=re2_20220601+dfsg.orig.tar.xz
orig_sha256=3bc61251da3b0b97be40a8a127818c517c62516e4eda11fc901d29496663df54
debian=re2_20220601+dfsg-1.debian.tar.xz
debian_sha256=6e93860fc6d5a7bc94f0cb235f107545a332e6cd37c3a4060982b9caa47a2570
folder=re2-2022-06-01

here=$(cd "$(dirname "$0")" && pwd)
cache="$here/../build/deps"
stamp="$dest/.source-sha256"
want_stamp="$orig_sha256 $debian_sha256"
if [ -f "$dest/re2/re2.h" ] && [ -f "$dest/re2/unicode_groups.cc" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$want_stamp" ]; then
  exit 0
fi

sha_ok() { [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$2" ]; }

mkdir -p "$cache"
exec 9>"$cache/re2.lock"
flock 9
if ! sha_ok "$cache/$orig" "$orig_sha256" || ! sha_ok "$cache/$debian" "$debian_sha256"; then
  # A private apt configuration that knows Debian's source index: the
  # system's own sources with Types: deb-src.
  apt_dir="$cache/apt-src"
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial"
  system_sources=/etc/apt/sources.list.d/debian.sources
  [ -f "$system_sources" ] || { echo "fetch-re2: $system_sources is needed to find Debian's source index" >&2; exit 1; }
  sed 's/^Types: deb$/Types: deb-src/' "$system_sources" >"$apt_dir/parts/debian-src.sources"
  apt_opts=(-o Dir::Etc::SourceParts="$apt_dir/parts" -o Dir::Etc::SourceList=/dev/null
            -o Dir::State::Lists="$apt_dir/lists" -o Debug::NoDropPrivs=1 -o APT::Sandbox::User=root)
  echo "fetch-re2: apt-get source re2=$version (once)" >&2
  timeout 300 apt-get -qq "${apt_opts[@]}" update
  work=$(mktemp -d "$cache/re2.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && timeout 300 apt-get -qq "${apt_opts[@]}" source --download-only "re2=$version" >/dev/null)
  if ! sha_ok "$work/$orig" "$orig_sha256" || ! sha_ok "$work/$debian" "$debian_sha256"; then
    echo "fetch-re2: the downloaded re2 $version is not the pinned source" >&2
    exit 1
  fi
  mv "$work/$orig" "$work/$debian" "$cache/"
fi

command -v python3 >/dev/null && python3 -c 'import six' 2>/dev/null ||
  { echo "fetch-re2: python3 and python3-six are needed to remake RE2's Unicode tables" >&2; exit 1; }
[ -f /usr/share/unicode/UnicodeData.txt ] ||
  { echo "fetch-re2: unicode-data is needed to remake RE2's Unicode tables" >&2; exit 1; }

rm -rf "$dest"
mkdir -p "$dest"
tar -xJf "$cache/$orig" -C "$dest" --no-same-owner --strip-components=1
tar -xJf "$cache/$debian" -C "$dest" --no-same-owner
(cd "$dest" && patch -s -p1 <debian/patches/debian-unicode-data.patch &&
   make -s REBUILD_TABLES=1 re2/perl_groups.cc re2/unicode_casefold.cc re2/unicode_groups.cc >/dev/null)
echo "$want_stamp" >"$stamp"
