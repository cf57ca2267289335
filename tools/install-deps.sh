#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those
# missing, so it is cheap to run before every build.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev icu-devtools libsqlite3-dev sqlite3 libre2-dev python3-six pkg-config
  ntfs-3g fuse3 sleuthkit libfsntfs-utils
  g++-mingw-w64-x86-64 wine wine64 xvfb x11-utils xdotool imagemagick fonts-wqy-microhei
  xz-utils bzip2 unicode-data python3 gnuplot-nox plocate hyperfine valgrind time
  xxd bc locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# npm fetches SQLite's amalgamation for the Windows build
# (tools/fetch-sqlite.sh). A Node.js of the machine's own usually brings it;
# only without any npm is Debian's asked for.
command -v npm >/dev/null || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root, or install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=300 update -qq
apt-get -o DPkg::Lock::Timeout=300 install -y -qq "${missing[@]}"
