#!/usr/bin/env bash
# Installs the lumidex command and its manual page from a Linux build:
#   install.sh BUILD PREFIX      (DESTDIR is honoured, as make's convention has it)
set -euo pipefail
build=${1:?usage: install.sh BUILD PREFIX}
prefix=${2:?usage: install.sh BUILD PREFIX}
here=$(cd "$(dirname "$0")/.." && pwd)
root="${DESTDIR:-}$prefix"
[ -x "$build/app/lumidex" ] || { echo "install: no $build/app/lumidex (make build first)" >&2; exit 2; }
install -D -m 755 "$build/app/lumidex" "$root/bin/lumidex"
install -D -m 644 "$here/docs/lumidex.1" "$root/share/man/man1/lumidex.1"
echo "installed $root/bin/lumidex and $root/share/man/man1/lumidex.1"
